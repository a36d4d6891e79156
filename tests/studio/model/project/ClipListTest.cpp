/*
 * Checks ChunkedItems, a chunked list that copies on write, against std::vector, and then the
 * versioned ClipList built around it. A copy shares chunks with its original until a write gives
 * it its own, and past a page of chunks it shares parts of the table as well. The two tables of
 * cases run the same generic edit on a vector and on a copied list, then compare the contents and
 * look for changes in the original. The other tests cover the id index, equality, the runs written
 * since a copy and the version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "studio/model/project/ClipList.h"

namespace quorl::studio {
namespace {

// Equality covers both fields, so a change to the value alone shows up even where the id, and with
// it the index, stays the same.
struct Item {
    std::string id;
    int value = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

using Items = ChunkedItems<Item>;
constexpr std::size_t kChunk = Items::kChunk;

std::vector<Item> numbered(std::size_t count) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back({"i" + std::to_string(i), static_cast<int>(i)});
    return items;
}

// Every element, in order, by the const interface the state's readers use.
std::vector<Item> read(const Items& items) {
    std::vector<Item> out;
    for (const Item& item : items) out.push_back(item);
    EXPECT_EQ(out.size(), items.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(items[i], out[i]) << i;
    return out;
}

// Each edit made on a vector and on the chunked list (a copy of a shared original) must leave
// both equal, the original untouched, and the id index answering as a walk would.
TEST(ChunkedItems, EditsMatchAVectorAndLeaveCopiesAsTheyWere) {
    struct Case {
        const char* name;
        std::size_t size;
        std::function<void(std::vector<Item>&)> onVector;
        std::function<void(Items&)> onList;
    };
    const Item added{"new", -1};
    // Turns one generic lambda into two std::functions, one for each container, so a case can't
    // differ between the vector and the list.
    const auto both = [](auto edit) { return std::pair{std::function<void(std::vector<Item>&)>(edit),
                                                       std::function<void(Items&)>(edit)}; };
    std::vector<Case> cases;
    const auto add = [&](const char* name, std::size_t size, auto edit) {
        auto [onVector, onList] = both(edit);
        cases.push_back({name, size, onVector, onList});
    };
    // Sizes are multiples of kChunk plus or minus a few, so the cases keep falling on the ends of
    // chunks if the constant changes.
    add("push onto a full chunk", 2 * kChunk, [&](auto& c) { c.push_back(added); });
    add("push onto a part chunk", kChunk + 3, [&](auto& c) { c.push_back(added); });
    add("pop the only element of the last chunk", kChunk + 1, [](auto& c) { c.pop_back(); });
    add("pop from a part chunk", kChunk + 5, [](auto& c) { c.pop_back(); });
    add("write one element", 3 * kChunk, [](auto& c) { c[kChunk + 7].value = 99; });
    add("write the first and the last", 2 * kChunk + 1, [](auto& c) {
        c.front().value = 1000;
        c.back().id = "last";
    });
    add("insert at the start", 2 * kChunk, [&](auto& c) { c.insert(c.begin(), added); });
    add("insert across a chunk's end", 2 * kChunk, [&](auto& c) { c.insert(c.begin() + kChunk - 1, added); });
    add("insert at the end", kChunk, [&](auto& c) { c.insert(c.end(), added); });
    // The inserted items run from "i2" to "i" + (kChunk + 2), so most ids now occur twice. The
    // index must then name the first: "i2" is found at 1, ahead of the original one.
    add("insert a range", kChunk + 2, [](auto& c) {
        const std::vector<Item> more = numbered(kChunk + 3);
        c.insert(c.begin() + 1, more.begin() + 2, more.end());
    });
    add("erase one", 3 * kChunk, [](auto& c) { c.erase(c.begin() + kChunk); });
    add("erase a run across chunks", 3 * kChunk, [](auto& c) { c.erase(c.begin() + 10, c.begin() + 2 * kChunk + 3); });
    add("erase all but the first", 2 * kChunk, [](auto& c) { c.erase(c.begin() + 1, c.end()); });
    add("remove_if then erase", 3 * kChunk, [](auto& c) {
        c.erase(std::remove_if(c.begin(), c.end(), [](const Item& i) { return i.value % 3 == 0; }), c.end());
    });
    // std::sort is not stable, so the value breaks ties within a remainder. Without that, the
    // vector and the list could order equal keys differently and both be right.
    add("sort by a key", 2 * kChunk + 9, [](auto& c) {
        std::sort(c.begin(), c.end(), [](const Item& a, const Item& b) { return a.value % 7 < b.value % 7 ||
                                                                               (a.value % 7 == b.value % 7 && a.value < b.value); });
    });
    add("shrink", 3 * kChunk, [](auto& c) { c.resize(kChunk + 1); });
    // The kChunk + 2 new elements are default Items that share one empty id, so this is also a
    // case of repeated ids.
    add("grow", kChunk - 1, [](auto& c) { c.resize(2 * kChunk + 1); });
    add("clear", 2 * kChunk, [](auto& c) { c.clear(); });
    add("empty, then pushed", 0, [&](auto& c) { c.push_back(added); });

    for (const Case& c : cases) {
        std::vector<Item> expected = numbered(c.size);
        const Items original(expected);
        // Asking for an id before the copy is made gets the original's index built, so an edit
        // that failed to update or drop an inherited index would give old positions below.
        ASSERT_EQ(original.withId("i0") != nullptr, c.size > 0) << c.name; // an index the copy starts with
        Items edited = original;
        c.onVector(expected);
        c.onList(edited);
        EXPECT_EQ(read(edited), expected) << c.name;
        EXPECT_TRUE(edited == expected) << c.name;
        EXPECT_EQ(read(original), numbered(c.size)) << c.name << ": the original changed";
        // The expected position is searched for and not taken as i, because several cases leave
        // repeated ids.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto first = std::find_if(expected.begin(), expected.end(),
                                            [&](const Item& item) { return item.id == expected[i].id; });
            ASSERT_EQ(edited.indexOf(expected[i].id), std::size_t(first - expected.begin())) << c.name << " " << i;
        }
        // Covers the id that is no longer there: after "clear" or the remove_if case, which drops
        // value 0, "i0" must not be found.
        EXPECT_EQ(edited.indexOf("i0").has_value(), std::any_of(expected.begin(), expected.end(),
                                                                [](const Item& i) { return i.id == "i0"; }))
            << c.name;
    }
}

TEST(ChunkedItems, ReplaceKeepsTheIndexOnlyWhileTheIdStays) {
    // Positions 70 and 71 are fixed numbers, so 3 * kChunk has to be at least 72.
    Items items(numbered(3 * kChunk));
    ASSERT_EQ(items.indexOf("i70"), 70u);
    items.replace(70, {"i70", 7});
    EXPECT_EQ(items.withId("i70")->value, 7) << "the index points at the new element";
    items.replace(70, {"renamed", 8});
    EXPECT_FALSE(items.indexOf("i70"));
    EXPECT_EQ(items.indexOf("renamed"), 70u);
    EXPECT_FALSE(items.repeatsIds());
    items.replace(71, {"renamed", 9});
    EXPECT_TRUE(items.repeatsIds());
    EXPECT_EQ(items.indexOf("renamed"), 70u) << "the first of a repeated id";
}

TEST(ChunkedItems, EqualityComparesChunksItDoesNotShare) {
    const Items a(numbered(2 * kChunk + 1));
    Items b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.sharesElementsWith(b));
    b[kChunk].value = -5;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.sharesElementsWith(b));
    // Putting the old value back makes the contents equal but does not share the chunk again, so
    // equality can't stop at comparing chunk pointers; it has to go on to the elements.
    b[kChunk].value = static_cast<int>(kChunk);
    EXPECT_TRUE(a == b) << "equal again, though no longer shared";
    EXPECT_FALSE(a == Items(numbered(2 * kChunk)));
}

// Past a page of chunks the table itself is shared: edits across a page's end leave copies
// as they were, and the runs apart still name each element written.
TEST(ChunkedItems, EditsAcrossPagesLeaveCopiesAsTheyWere) {
    constexpr std::size_t page = kChunk * Items::kPageChunks;
    struct Case {
        const char* name;
        std::size_t size;
        std::function<void(std::vector<Item>&)> onVector;
        std::function<void(Items&)> onList;
    };
    std::vector<Case> cases;
    // The same generic lambda initialises both function members, each converting it for its own
    // container.
    const auto add = [&](const char* name, std::size_t size, auto edit) { cases.push_back({name, size, edit, edit}); };
    add("write in the second page", 2 * page + 3, [](auto& c) { c[page + 70].value = -1; });
    add("push onto a full page", page, [](auto& c) { c.push_back({"new", -1}); });
    add("pop the only element of the last page", page + 1, [](auto& c) { c.pop_back(); });
    add("erase across a page's end", 2 * page, [](auto& c) { c.erase(c.begin() + page - 5, c.begin() + page + 5); });
    add("insert before a page's end", 2 * page, [](auto& c) { c.insert(c.begin() + page - 1, Item{"new", -1}); });
    add("shrink into the first page", 2 * page + 1, [](auto& c) { c.resize(page - 1); });
    for (const Case& c : cases) {
        std::vector<Item> expected = numbered(c.size);
        const Items original(expected);
        Items edited = original;
        c.onVector(expected);
        c.onList(edited);
        EXPECT_EQ(read(edited), expected) << c.name;
        EXPECT_EQ(read(original), numbered(c.size)) << c.name << ": the original changed";
    }
    const Items a(numbered(2 * page + 3));
    Items b = a;
    b[page + 70].value = -1;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // Runs are half-open and narrower than a chunk: one write at page + 70 gives {page + 70, page
    // + 71}, though the elements around it were copied with it.
    b.forEachChunkApart(a, [&](std::size_t from, std::size_t to) { runs.emplace_back(from, to); });
    EXPECT_EQ(runs, (std::vector<std::pair<std::size_t, std::size_t>>{{page + 70, page + 71}}));
    EXPECT_FALSE(a == b);
    b[page + 70].value = static_cast<int>(page + 70);
    EXPECT_TRUE(a == b) << "equal again, though no longer shared";
}

// The views redraw what these runs name: every element written since the copy, and only those.
TEST(ChunkedItems, TheRunsApartAreTheElementsWrittenSinceTheCopy) {
    const Items a(numbered(3 * kChunk));
    Items b = a;
    // Neighbouring writes join into one run, so 5 and 6 become {5, 7}. The runs record writes and
    // not differences, which is why the unchanged value at kChunk + 9 is named too, and replace()
    // counts as a write like any other.
    b[5].value = -1;
    b[6].value = -2;
    b[kChunk + 9].value = static_cast<int>(kChunk + 9); // the same value, written all the same
    b.replace(2 * kChunk, {"i" + std::to_string(2 * kChunk), 0});
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    b.forEachChunkApart(a, [&](std::size_t from, std::size_t to) { runs.emplace_back(from, to); });
    const std::vector<std::pair<std::size_t, std::size_t>> written{
        {5, 7}, {kChunk + 9, kChunk + 10}, {2 * kChunk, 2 * kChunk + 1}};
    EXPECT_EQ(runs, written);
    EXPECT_EQ(read(a), numbered(3 * kChunk)) << "the copy's writes reached the original";
}

TEST(ClipList, AnEditCopiesTheSharedItemsUnderAFreshVersion) {
    ClipList<Item> list;
    list.assign(numbered(kChunk + 1));
    const ClipList<Item> kept = list;
    const auto version = list.version();
    // kept shares the items and the version up to here. edit() must separate the two before the
    // write lands, and give only list a new version, so that whoever compares versions sees the
    // change.
    list.edit().notes[0].value = 42;
    EXPECT_NE(list.version(), version);
    EXPECT_EQ(kept.version(), version);
    EXPECT_EQ(kept.notes()[0].value, 0);
    EXPECT_EQ(list.notes()[0].value, 42);
    EXPECT_FALSE(list == kept);
    EXPECT_TRUE(ClipList<Item>() == ClipList<Item>());
}

} // namespace
} // namespace quorl::studio
