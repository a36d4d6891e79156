#include "core/foundation/SharedVector.h"

#include "core/foundation/ValueChunks.h"

#include <gtest/gtest.h>

using Vector = quorl::foundation::SharedVector<int>;

TEST(SharedVector, AbsentListReadsEmptyWithVersionZero) {
    Vector v;
    EXPECT_EQ(v.version(), 0u);
    EXPECT_TRUE(v.notes().empty());
    EXPECT_EQ(&v.items(), &Vector::none());
}

TEST(SharedVector, FirstEditGivesEmptyListWithPositiveVersion) {
    Vector v;
    auto& items = v.edit();
    EXPECT_TRUE(items.notes.empty());
    EXPECT_GT(v.version(), 0u);
}

TEST(SharedVector, EditOfSharedListCopiesAndLeavesOtherUntouched) {
    Vector a;
    a.edit().notes = {1, 2, 3};
    Vector b = a;
    const auto versionBefore = a.version();
    const int* storageBefore = a.notes().data();
    EXPECT_TRUE(a.sharesStorageWith(b));

    b.edit().notes.push_back(4);
    EXPECT_EQ(a.notes(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.version(), versionBefore);
    EXPECT_NE(b.version(), versionBefore);
    EXPECT_FALSE(a == b);

    // Now sole owner: a second edit re-versions in place without copying.
    const auto versionAfterCopy = b.version();
    const int* storageB = b.notes().data();
    b.edit();
    EXPECT_NE(b.version(), versionAfterCopy);
    EXPECT_EQ(b.notes().data(), storageB);
    EXPECT_EQ(a.notes().data(), storageBefore);
}

TEST(SharedVector, AbsentEqualsEmptyAndContentsCompareByValue) {
    Vector absent;
    Vector empty;
    empty.edit();
    EXPECT_TRUE(absent == empty);
    Vector x, y;
    x.edit().notes = {5};
    y.edit().notes = {5};
    EXPECT_TRUE(x == y);
    EXPECT_NE(x.version(), y.version());
}

namespace {

// The list a reader holding `old` rebuilds from the splice: the old items outside it and
// the new ones inside.
std::vector<int> rebuilt(const std::vector<int>& old, const Vector& now, const Vector::Splice& splice) {
    std::vector<int> out(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(splice.first));
    const auto& items = now.notes();
    out.insert(out.end(), items.begin() + static_cast<std::ptrdiff_t>(splice.first),
               items.begin() + static_cast<std::ptrdiff_t>(splice.first + splice.inserted));
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(splice.first + splice.removed), old.end());
    return out;
}

} // namespace

// The edits of one change, made on a list another holder still shares, are described by one
// splice from the shared version that bounds them all and rebuilds the new list from the old,
// and the old from the new.
TEST(SharedVector, EditsOfOneChangeRecordOneBoundingSplice) {
    struct Op {
        char kind; // 'a' append, 'r' replace, 'e' erase
        std::size_t at;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        Vector::Splice expected; // `since` is filled in
    };
    const std::vector<Case> cases{
        {"an append", {{'a', 0}}, {0, 10, 0, 1}},
        {"a replace in the middle", {{'r', 4}}, {0, 4, 1, 1}},
        {"the first erased", {{'e', 0}}, {0, 0, 1, 0}},
        {"the last erased", {{'e', 9}}, {0, 9, 1, 0}},
        {"two replaces apart", {{'r', 2}, {'r', 6}}, {0, 2, 5, 5}},
        {"an erase after a replace behind it", {{'r', 7}, {'e', 1}}, {0, 1, 7, 6}},
        {"two appends", {{'a', 0}, {'a', 0}}, {0, 10, 0, 2}},
        {"an erase then an append", {{'e', 3}, {'a', 0}}, {0, 3, 7, 7}},
        {"an erase of the appended item", {{'a', 0}, {'e', 10}}, {0, 10, 0, 0}},
        {"erases next to each other", {{'e', 5}, {'e', 5}, {'e', 4}}, {0, 4, 3, 0}},
    };
    for (const Case& c : cases) {
        Vector list;
        list.edit().notes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const Vector held = list;
        int fresh = 100;
        for (const Op& op : c.ops) {
            if (op.kind == 'a') list.append(fresh++);
            if (op.kind == 'r') list.replaceAt(op.at, fresh++);
            if (op.kind == 'e') list.eraseAt(op.at);
        }
        const auto splice = list.spliceSince(held.version());
        ASSERT_TRUE(splice.has_value()) << c.name;
        Vector::Splice expected = c.expected;
        expected.since = held.version();
        EXPECT_EQ(*splice, expected) << c.name;
        EXPECT_EQ(rebuilt(held.notes(), list, *splice), list.notes()) << c.name;
        // The step back, from the new list to the one it came from, is the splice turned around.
        const auto back = Vector::spliceBetween(list, held);
        ASSERT_TRUE(back.has_value()) << c.name;
        EXPECT_EQ(rebuilt(list.notes(), held, *back), held.notes()) << c.name;
        EXPECT_EQ(held.notes(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << c.name;
    }
}

// A splice is known only from the version it started at; edit() and assign() forget it, and a
// later change on a shared list starts a new one from the version that list was shared at.
TEST(SharedVector, SpliceIsKnownOnlyFromItsStartVersion) {
    Vector list;
    EXPECT_FALSE(list.spliceSince(5).has_value());
    list.append(1); // from the absent list: nothing to splice against
    EXPECT_FALSE(list.spliceSince(0).has_value());
    EXPECT_EQ(list.spliceSince(list.version()), (Vector::Splice{list.version(), 0, 0, 0}));

    const Vector first = list;
    list.append(2);
    const Vector second = list;
    list.replaceAt(0, 3);
    EXPECT_EQ(list.spliceSince(second.version()), (Vector::Splice{second.version(), 0, 1, 1}));
    EXPECT_FALSE(list.spliceSince(first.version()).has_value());

    const Vector third = list;
    list.edit().notes.push_back(4);
    EXPECT_FALSE(list.spliceSince(third.version()).has_value());
    const Vector fourth = list;
    list.append(5);
    list.assign({9});
    EXPECT_FALSE(list.spliceSince(fourth.version()).has_value());
}

// A list kept in chunks (of four here) records the splices a plain one does and leaves the
// copies that shared it as they were, for edits on both sides of a chunk's bound.
TEST(SharedVector, ChunkedListsSpliceAsPlainOnesAcrossChunkBounds) {
    using Chunked = quorl::foundation::SharedVector<int, quorl::foundation::ValueChunks<int, 2>>;
    struct Op {
        char kind; // 'a' append, 'r' replace, 'e' erase
        std::size_t at;
    };
    const std::vector<std::pair<const char*, std::vector<Op>>> cases{
        {"an append that opens a chunk", {{'a', 0}}},
        {"the last of a chunk replaced", {{'r', 3}}},
        {"the first of a chunk replaced", {{'r', 4}}},
        {"an erase that moves the chunks after it", {{'e', 3}}},
        {"the last erased, closing its chunk", {{'e', 11}}},
        {"edits in three chunks", {{'r', 1}, {'e', 6}, {'a', 0}}},
        {"an erase of an appended item in a chunk of its own", {{'a', 0}, {'e', 12}}},
    };
    const std::vector<int> start{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const auto& [name, ops] : cases) {
        Vector plain;
        plain.edit().notes = start;
        const Vector plainHeld = plain;
        Chunked chunked;
        chunked.edit().notes = start;
        const Chunked held = chunked;
        int fresh = 100;
        for (const Op& op : ops) {
            if (op.kind == 'a') plain.append(fresh), chunked.append(fresh);
            if (op.kind == 'r') plain.replaceAt(op.at, fresh), chunked.replaceAt(op.at, fresh);
            if (op.kind == 'e') plain.eraseAt(op.at), chunked.eraseAt(op.at);
            ++fresh;
        }
        EXPECT_TRUE(chunked.notes() == plain.notes()) << name;
        EXPECT_TRUE(held.notes() == start) << name;
        const auto splice = chunked.spliceSince(held.version());
        const auto expected = plain.spliceSince(plainHeld.version());
        ASSERT_TRUE(splice && expected) << name;
        EXPECT_EQ(std::tie(splice->first, splice->removed, splice->inserted),
                  std::tie(expected->first, expected->removed, expected->inserted))
            << name;
        const auto back = Chunked::spliceBetween(chunked, held);
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(back->first, splice->first) << name;
    }
}
