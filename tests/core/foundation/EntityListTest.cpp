#include "core/foundation/EntityList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using quorl::foundation::EntityId;
using quorl::foundation::EntityList;

namespace {

struct Item {
    EntityId id;
    int value = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

EntityId id(int n) { return EntityId("item-" + std::to_string(n)); }

// Every id's look-up agrees with a scan from the front (the first of equal ids wins).
void expectAgreesWithScan(EntityList<Item>& list, int highest) {
    for (int n = 0; n <= highest; ++n) {
        std::size_t scanned = list.npos;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id(n)) {
                scanned = i;
                break;
            }
        EXPECT_EQ(list.indexOf(id(n)), scanned) << "id " << n;
        EXPECT_EQ(std::as_const(list).indexOf(id(n)), scanned) << "const, id " << n;
    }
}

} // namespace

TEST(EntityList, LookupsFollowEveryChangeOfShape) {
    EntityList<Item> list;
    for (int n = 0; n < 10; ++n) list.push_back({id(n), n});
    expectAgreesWithScan(list, 12);
    ASSERT_TRUE(list.hasIndex());

    list.push_back({id(10), 10});  // patched in place
    EXPECT_TRUE(list.hasIndex());
    list.emplace_back(Item{id(3), 99});  // a duplicate: the first one still wins
    expectAgreesWithScan(list, 12);

    list.erase(list.begin() + 2);
    expectAgreesWithScan(list, 12);
    list.insert(list.begin(), Item{id(11), 11});
    expectAgreesWithScan(list, 12);
    list.move(5, 0);
    expectAgreesWithScan(list, 12);
    list.move(0, 3);
    expectAgreesWithScan(list, 12);
    quorl::foundation::erase_if(list, [](const Item& item) { return item.value % 2 == 0; });
    expectAgreesWithScan(list, 12);
    list = std::vector<Item>{{id(12), 12}};
    expectAgreesWithScan(list, 12);
    list.clear();
    expectAgreesWithScan(list, 12);
}

// A copy shares the index; a change of shape in the copy must not reach the original's.
TEST(EntityList, CopiesShareTheIndexUntilOneChangesShape) {
    EntityList<Item> original;
    for (int n = 0; n < 5; ++n) original.push_back({id(n), n});
    original.ensureIndex();
    EntityList<Item> copy = original;
    EXPECT_TRUE(copy.sharesIndexWith(original));

    copy.push_back({id(5), 5});
    EXPECT_FALSE(copy.sharesIndexWith(original));
    EXPECT_EQ(original.indexOf(id(5)), original.npos);
    EXPECT_EQ(copy.indexOf(id(5)), 5u);

    copy.erase(copy.begin());
    EXPECT_EQ(original.indexOf(id(0)), 0u);
    EXPECT_EQ(copy.indexOf(id(0)), copy.npos);
    EXPECT_EQ(copy.indexOf(id(1)), 0u);

    // Changing a field through find() keeps the index and is seen by later look-ups.
    copy.find(id(2))->value = 42;
    EXPECT_EQ(std::as_const(copy).find(id(2))->value, 42);
    EXPECT_EQ(original.find(id(2))->value, 2);
}

// An append of a new id: a taken id and a refusal leave the list as it was (a refused id
// is not found afterwards), an admitted one is found at the end; alike whether the list
// holds its index alone or shares it with a copy, which never sees the append.
TEST(EntityList, AppendIfNewRefusesTakenIdsAndRefusalsAlike) {
    for (const bool shared : {false, true}) {
        EntityList<Item> list;
        for (int n = 0; n < 4; ++n) list.push_back({id(n), n});
        list.ensureIndex();
        const EntityList<Item> copy = list;
        if (!shared) list.push_back({id(4), 4}); // the copy's index is left to it
        const std::size_t before = list.size();
        const auto admitOdd = [](const Item& item) { return item.value % 2 == 1 ? std::string() : std::string("even"); };
        struct Case {
            Item item;
            const char* answer;
            bool stored;
        };
        const Case cases[] = {
            {{id(2), 7}, "taken", false},   // taken comes before the check
            {{id(10), 8}, "even", false},   // refused
            {{id(10), 9}, "", true},        // the refused id is free again
            {{id(10), 11}, "taken", false}, // and now taken
        };
        for (const Case& c : cases) {
            EXPECT_EQ(list.appendIfNew(c.item, "taken", admitOdd), c.answer) << "shared " << shared;
            if (c.stored) {
                EXPECT_EQ(list.back(), c.item) << "shared " << shared;
            }
        }
        EXPECT_EQ(list.size(), before + 1);
        expectAgreesWithScan(list, 12);
        EXPECT_EQ(copy.size(), 4u);
        EXPECT_EQ(copy.indexOf(id(10)), copy.npos);
    }
}

// A long list's index, built whole and then grown an append at a time past several
// doublings of its table, with refusals taken back right after one of them and a
// duplicate id, finds what a scan finds; so does an index built fresh on a copy.
TEST(EntityList, ALongIndexGrownByAppendsAgreesWithAScan) {
    EntityList<Item> list;
    for (int n = 0; n < 100; ++n) list.push_back({id(n), n});
    list.ensureIndex();
    const auto refuse = [](const Item&) { return std::string("refused"); };
    const auto admit = [](const Item&) { return std::string(); };
    for (int n = 100; n < 2000; ++n) {
        // Every id is first refused, so the table grows for an entry that is taken back.
        EXPECT_EQ(list.appendIfNew({id(n), n}, "taken", refuse), "refused") << n;
        if (n % 3 == 0) list.push_back({id(n), n});
        else EXPECT_EQ(list.appendIfNew({id(n), n}, "taken", admit), "") << n;
    }
    EXPECT_EQ(list.appendIfNew({id(1234), 0}, "taken", admit), "taken");
    list.push_back({id(17), -1}); // a duplicate: the first still wins
    ASSERT_TRUE(list.hasIndex());
    ASSERT_EQ(list.size(), 2001u);
    expectAgreesWithScan(list, 2100);

    EntityList<Item> copy = list;
    copy.erase(copy.begin() + 5); // drops the copy's index; the next look-up builds it anew
    expectAgreesWithScan(copy, 2100);
    expectAgreesWithScan(list, 2100);
}

TEST(EntityList, AConstListWithoutIndexScans) {
    EntityList<Item> list{{id(1), 1}, {id(2), 2}};
    const EntityList<Item>& view = list;
    EXPECT_FALSE(view.hasIndex());
    EXPECT_EQ(view.find(id(2))->value, 2);
    EXPECT_EQ(view.find(id(3)), nullptr);
    EXPECT_FALSE(view.hasIndex()) << "a const look-up never builds one (readers share states across threads)";
}

// Versions: unknown until sealed, kept by copies, lost by any change; the shape version
// survives a change of fields but not of the id sequence.
TEST(EntityList, VersionsNameContentOnlyWhileSealed) {
    EntityList<Item> list{{id(1), 1}, {id(2), 2}};
    EXPECT_EQ(list.version(), 0u);
    EXPECT_EQ(list.shapeVersion(), 0u);
    list.seal();
    const std::uint64_t version = list.version();
    const std::uint64_t shape = list.shapeVersion();
    EXPECT_NE(version, 0u);
    EXPECT_NE(shape, 0u);
    list.seal();
    EXPECT_EQ(list.version(), version) << "sealing an unchanged list keeps its version";

    EntityList<Item> copy = list;
    EXPECT_EQ(copy.version(), version);
    copy.find(id(2))->value = 20;
    EXPECT_EQ(copy.version(), 0u) << "an element handed out for change unseals";
    EXPECT_EQ(list.version(), version) << "the original is untouched";
    copy.seal();
    EXPECT_NE(copy.version(), version);
    EXPECT_EQ(copy.shapeVersion(), shape) << "fields changed, ids did not";

    // Every kind of change unseals the content, and every change of shape the shape.
    using Change = void (*)(EntityList<Item>&);
    const std::pair<Change, bool> changes[] = {
        {[](EntityList<Item>& l) { l[0].value = 5; }, false},
        {[](EntityList<Item>& l) { l.front().value = 5; }, false},
        {[](EntityList<Item>& l) { l.back().value = 5; }, false},
        {[](EntityList<Item>& l) { l.at(1).value = 5; }, false},
        {[](EntityList<Item>& l) { l.begin()->value = 5; }, false},
        {[](EntityList<Item>& l) { l.push_back({id(3), 3}); }, true},
        {[](EntityList<Item>& l) { l.emplace_back(Item{id(3), 3}); }, true},
        {[](EntityList<Item>& l) { l.erase(l.cbegin()); }, true},
        {[](EntityList<Item>& l) { l.insert(l.cbegin(), Item{id(3), 3}); }, true},
        {[](EntityList<Item>& l) { l.pop_back(); }, true},
        {[](EntityList<Item>& l) { l.clear(); }, true},
        {[](EntityList<Item>& l) { l.move(0, 1); }, true},
        {[](EntityList<Item>& l) { l = std::vector<Item>{{id(7), 7}}; }, true},
        {[](EntityList<Item>& l) { EntityList<Item> taken = std::move(l); }, true},
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        EntityList<Item> changed = list;
        changes[i].first(changed);
        EXPECT_EQ(changed.version(), 0u) << "change " << i;
        EXPECT_EQ(changed.shapeVersion() == 0u, changes[i].second) << "change " << i;
        changed.seal();
        EXPECT_NE(changed.version(), version) << "change " << i;
    }
    // Reading, looking up and building the index change nothing.
    EntityList<Item> read = list;
    read.ensureIndex();
    EXPECT_EQ(read.indexOf(id(2)), 1u);
    EXPECT_EQ(read.find(id(5)), nullptr);
    for (const Item& item : std::as_const(read)) EXPECT_NE(item.value, 0);
    EXPECT_EQ(read.version(), version);
}

// A list changed at a few places since its last seal knows that version and those
// places, through every access that names one; any other change forgets them, and so
// does a change at more places than it keeps.
TEST(EntityList, ChangesAtKnownPlacesNameTheVersionTheyAreFrom) {
    EntityList<Item> list;
    for (int n = 0; n < 8; ++n) list.push_back({id(n), n});
    EXPECT_EQ(list.changedSince(), 0u) << "never sealed";
    list.seal();
    const std::uint64_t version = list.version();
    EXPECT_EQ(list.changedSince(), 0u) << "unchanged: no base is needed";

    using Change = void (*)(EntityList<Item>&);
    struct Case {
        const char* name;
        Change change;
        std::vector<std::size_t> places; // empty: the base is forgotten
    };
    const Case cases[] = {
        {"find", [](EntityList<Item>& l) { l.find(id(5))->value = -1; }, {5}},
        {"operator[]", [](EntityList<Item>& l) { l[2].value = -1; }, {2}},
        {"at", [](EntityList<Item>& l) { l.at(3).value = -1; }, {3}},
        {"front and back", [](EntityList<Item>& l) { l.back().value = l.front().value; }, {0, 7}},
        {"as many places as kept, in any order, once each",
         [](EntityList<Item>& l) {
             l[6].value = -1;
             l[1].value = -1;
             l[6].value = -2;
             l.find(id(4))->value = -1;
         },
         {1, 4, 6}},
        {"more places than kept",
         [](EntityList<Item>& l) {
             for (std::size_t i = 0; i < 4; ++i) l[i].value = -1;
         },
         {}},
        {"an iterator", [](EntityList<Item>& l) { l.begin()->value = -1; }, {}},
        {"a place, then an iterator",
         [](EntityList<Item>& l) {
             l[1].value = -1;
             (l.end() - 1)->value = -1;
         },
         {}},
        {"a place, then a change of shape",
         [](EntityList<Item>& l) {
             l[1].value = -1;
             l.push_back({id(8), 8});
         },
         {}},
        {"move", [](EntityList<Item>& l) { l.move(0, 1); }, {}},
        {"at() past the end",
         [](EntityList<Item>& l) { EXPECT_THROW(l.at(8), std::out_of_range); },
         {}},
    };
    for (const Case& c : cases) {
        EntityList<Item> changed = list;
        c.change(changed);
        const auto at = changed.changedAt();
        EXPECT_EQ(std::vector<std::size_t>(at.begin(), at.end()), c.places) << c.name;
        EXPECT_EQ(changed.changedSince(), c.places.empty() ? 0u : version) << c.name;
        // The base holds through the seal and through copies, until the next change.
        changed.seal();
        const EntityList<Item> copy = changed;
        EXPECT_EQ(copy.changedSince(), c.places.empty() ? 0u : version) << c.name;
        EntityList<Item> next = copy;
        next[4].value = 40;
        EXPECT_EQ(next.changedSince(), changed.version()) << c.name << ": the next change starts from the new seal";
        EXPECT_EQ(next.changedAt().size(), 1u) << c.name;
    }

    // Reads, a missed look-up and the index change nothing.
    EntityList<Item> read = list;
    read.ensureIndex();
    EXPECT_EQ(read.find(id(99)), nullptr);
    EXPECT_EQ(std::as_const(read)[1].value, 1);
    EXPECT_EQ(read.version(), version);
    EXPECT_EQ(read.changedSince(), 0u);
    // A moved-from list knows nothing; the list it moved to keeps what it knew.
    EntityList<Item> from = list;
    from[3].value = -3;
    EntityList<Item> to = std::move(from);
    EXPECT_EQ(to.changedSince(), version);
    EXPECT_EQ(from.changedSince(), 0u);
}

namespace {

struct Group {
    EntityId id;
    EntityList<Item> children;
    friend bool operator==(const Group&, const Group&) = default;
};

EntityList<Item> sealedList(int count) {
    EntityList<Item> list;
    for (int n = 0; n < count; ++n) list.push_back({id(n), n});
    list.ensureIndex();
    list.seal();
    return list;
}

} // namespace

// Copies share their elements, and no way of writing to one copy reaches the other: the
// writes go through every kind of non-const access, on the copy and on the original, with
// the other one checked element for element afterwards.
TEST(EntityList, WritesNeverLeakBetweenCopies) {
    using Write = void (*)(EntityList<Item>&);
    const std::pair<const char*, Write> writes[] = {
        {"operator[]", [](EntityList<Item>& l) { l[1].value = -1; }},
        {"at", [](EntityList<Item>& l) { l.at(1).value = -1; }},
        {"front", [](EntityList<Item>& l) { l.front().value = -1; }},
        {"back", [](EntityList<Item>& l) { l.back().value = -1; }},
        {"iterator", [](EntityList<Item>& l) { (l.begin() + 1)->value = -1; }},
        {"range for", [](EntityList<Item>& l) { for (Item& item : l) item.value = -1; }},
        {"end", [](EntityList<Item>& l) { (l.end() - 1)->value = -1; }},
        {"find", [](EntityList<Item>& l) { l.find(id(2))->value = -1; }},
        {"move", [](EntityList<Item>& l) { l.move(0, 2); }},
        {"push_back", [](EntityList<Item>& l) { l.push_back({id(9), 9}); }},
        {"emplace_back", [](EntityList<Item>& l) { l.emplace_back(Item{id(9), 9}); }},
        {"erase at a const position", [](EntityList<Item>& l) { l.erase(l.cbegin() + 1); }},
        {"erase a range", [](EntityList<Item>& l) { l.erase(l.cbegin(), l.cbegin() + 2); }},
        {"insert at a const position", [](EntityList<Item>& l) { l.insert(l.cbegin() + 1, Item{id(9), 9}); }},
        {"pop_back", [](EntityList<Item>& l) { l.pop_back(); }},
        {"clear", [](EntityList<Item>& l) { l.clear(); }},
        {"erase_if", [](EntityList<Item>& l) { quorl::foundation::erase_if(l, [](const Item& i) { return i.value == 1; }); }},
        {"assignment", [](EntityList<Item>& l) { l = std::vector<Item>{{id(7), 7}}; }},
    };
    const EntityList<Item> pristine = sealedList(4);
    for (const auto& [name, write] : writes) {
        for (const bool onCopy : {true, false}) {
            EntityList<Item> original = pristine;
            EntityList<Item> copy = original;
            ASSERT_TRUE(copy.sharesElementsWith(original)) << name;
            EntityList<Item>& written = onCopy ? copy : original;
            const EntityList<Item>& other = onCopy ? original : copy;
            write(written);
            EXPECT_EQ(other.toVector(), pristine.toVector()) << name << (onCopy ? " on the copy" : " on the original");
            EXPECT_FALSE(written.sharesElementsWith(other)) << name;
            EXPECT_TRUE(other.sharesElementsWith(pristine)) << name << ": the untouched list still shares";
            // The written list's own look-ups follow its own elements.
            for (std::size_t i = 0; i < written.size(); ++i)
                EXPECT_EQ(written.indexOf(std::as_const(written)[i].id), i) << name;
        }
    }
}

// Elements are shared one by one: a change at one place copies that element alone, a
// change of shape keeps every element that stays, and a copy of an unsealed list takes its
// own elements only where it may have handed one out. The elements' addresses tell.
TEST(EntityList, AChangeCopiesOnlyTheElementsItReaches) {
    static_assert(std::random_access_iterator<EntityList<Item>::iterator>);
    static_assert(std::random_access_iterator<EntityList<Item>::const_iterator>);
    // Which element of `original` (by position) each place of the changed list still
    // shares, -1 for one of its own.
    const auto sharedFrom = [](const EntityList<Item>& changed, const EntityList<Item>& original) {
        std::vector<int> from;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            int found = -1;
            for (std::size_t j = 0; j < original.size(); ++j)
                if (&changed[i] == &original[j]) found = static_cast<int>(j);
            from.push_back(found);
        }
        return from;
    };
    using Change = void (*)(EntityList<Item>&);
    struct Case {
        const char* name;
        Change change;
        std::vector<int> from;
    };
    const Case cases[] = {
        {"operator[]", [](EntityList<Item>& l) { l[1].value = -1; }, {0, -1, 2, 3}},
        {"at", [](EntityList<Item>& l) { l.at(2).value = -1; }, {0, 1, -1, 3}},
        {"front and back", [](EntityList<Item>& l) { l.front().value = l.back().value = -1; }, {-1, 1, 2, -1}},
        {"find", [](EntityList<Item>& l) { l.find(id(3))->value = -1; }, {0, 1, 2, -1}},
        {"a read through find", [](EntityList<Item>& l) { (void)std::as_const(l).find(id(3))->value; }, {0, 1, 2, 3}},
        {"peek", [](EntityList<Item>& l) { EXPECT_EQ(l.peek(id(3))->value, 3); }, {0, 1, 2, 3}},
        {"every element", [](EntityList<Item>& l) { for (Item& item : l) item.value = -1; }, {-1, -1, -1, -1}},
        {"push_back", [](EntityList<Item>& l) { l.push_back({id(9), 9}); }, {0, 1, 2, 3, -1}},
        {"erase", [](EntityList<Item>& l) { l.erase(l.cbegin() + 1); }, {0, 2, 3}},
        {"insert", [](EntityList<Item>& l) { l.insert(l.cbegin() + 1, Item{id(9), 9}); }, {0, -1, 1, 2, 3}},
        {"move", [](EntityList<Item>& l) { l.move(3, 0); }, {3, 0, 1, 2}},
        {"erase_if", [](EntityList<Item>& l) { quorl::foundation::erase_if(l, [](const Item& i) { return i.value == 0; }); }, {1, 2, 3}},
    };
    const EntityList<Item> pristine = sealedList(4);
    for (const Case& c : cases) {
        EntityList<Item> changed = pristine;
        c.change(changed);
        EXPECT_EQ(sharedFrom(changed, pristine), c.from) << c.name;
        const bool unchanged = c.from == std::vector<int>{0, 1, 2, 3};
        EXPECT_EQ(changed.version() == pristine.version(), unchanged) << c.name << ": only a change unseals";
        for (std::size_t i = 0; i < pristine.size(); ++i) EXPECT_EQ(pristine[i].value, static_cast<int>(i)) << c.name;
    }

    // An unsealed copy: the element handed out is copied, the rest stay shared with both.
    EntityList<Item> first = pristine;
    Item& handedOut = first[2];
    const EntityList<Item> second = first;
    EXPECT_EQ(sharedFrom(second, pristine), (std::vector<int>{0, 1, -1, 3}));
    EXPECT_NE(&second[2], &std::as_const(first)[2]);
    handedOut.value = 20;
    EXPECT_EQ(second[2].value, 2);
    EXPECT_EQ(std::as_const(first)[2].value, 20);
}

// A reference handed out by a list that is then copied: the list is unsealed, so the
// copy takes its own elements and a write through the old reference stays in the list
// it came from. Sealing again makes copies share.
TEST(EntityList, AReferenceHeldAcrossACopyWritesOnlyItsOwnList) {
    EntityList<Item> list = sealedList(3);
    Item& held = list[0];
    auto it = list.begin() + 1;
    Item* found = list.find(id(2));
    EntityList<Item> copy = list;
    EXPECT_FALSE(copy.sharesElementsWith(list));
    held.value = 10;
    it->value = 11;
    found->value = 12;
    EXPECT_EQ(copy.toVector(), (std::vector<Item>{{id(0), 0}, {id(1), 1}, {id(2), 2}}));
    EXPECT_EQ(list.toVector(), (std::vector<Item>{{id(0), 10}, {id(1), 11}, {id(2), 12}}));

    list.seal();
    EntityList<Item> shared = list;
    EXPECT_TRUE(shared.sharesElementsWith(list));
}

// Lists of lists: a write deep inside one copy detaches the path it goes through and
// nothing else, and the other copy keeps every level as it was.
TEST(EntityList, NestedListsDetachOnlyThePathWrittenThrough) {
    EntityList<Group> groups;
    for (int g = 0; g < 3; ++g) {
        Group group{id(100 + g), sealedList(3)};
        groups.push_back(std::move(group));
    }
    groups.seal();
    const EntityList<Group> before = groups;
    EntityList<Group> copy = groups;
    ASSERT_TRUE(copy.sharesElementsWith(groups));

    copy.find(id(101))->children.find(id(1))->value = -5;
    const EntityList<Group>& original = groups;
    const EntityList<Group>& written = copy;
    EXPECT_EQ(original, before);
    EXPECT_TRUE(original.sharesElementsWith(before));
    EXPECT_EQ(original[1].children[1].value, 1);
    EXPECT_EQ(written[1].children[1].value, -5);
    EXPECT_TRUE(written[0].children.sharesElementsWith(original[0].children)) << "siblings of the path stay shared";
    EXPECT_TRUE(written[2].children.sharesElementsWith(original[2].children));
    EXPECT_FALSE(written[1].children.sharesElementsWith(original[1].children));

    // And the other way: the original written after the copy.
    EntityList<Group> second = groups;
    groups[2].children.push_back({id(9), 9});
    EXPECT_EQ(second[2].children.size(), 3u);
    EXPECT_EQ(groups[2].children.size(), 4u);
}

namespace {

using Model = std::vector<Item>;
constexpr std::size_t kChunk = EntityList<Item>::kChunkSize;
constexpr std::size_t kPage = EntityList<Item>::kPageSize * kChunk; // elements per page

std::vector<std::size_t> chunkRange(std::size_t first, std::size_t end) {
    std::vector<std::size_t> chunks;
    for (std::size_t c = first; c < end; ++c) chunks.push_back(c);
    return chunks;
}

} // namespace

// A long list under every kind of edit reads as a plain vector given the same edits, keeps
// every element's box through changes of shape, and still shares with the list it was
// copied from every chunk of boxes the edit did not reach, and every page of chunks.
TEST(EntityList, AChunkedListEditsAsAVectorAndSharesTheChunksItDoesNotReach) {
    using Edit = void (*)(EntityList<Item>&, Model&);
    struct Case {
        const char* name;
        std::size_t count;                  // elements in the sealed list copied
        Edit edit;
        std::vector<std::size_t> reached;   // chunks no longer shared with it
        bool keepsBoxes = true;             // every original element stays in its box
        std::optional<std::vector<std::size_t>> sharedPages = {}; // when given: exactly these
    };
    const Case cases[] = {
        {"set", 330, [](EntityList<Item>& l, Model& m) { l[100].value = m[100].value = -1; }, {1}},
        {"set through find", 330, [](EntityList<Item>& l, Model& m) { l.find(id(200))->value = m[200].value = -1; }, {3}},
        {"set in the first and last chunk", 330,
         [](EntityList<Item>& l, Model& m) { l.front().value = l.back().value = m.front().value = m.back().value = -1; },
         {0, 5}},
        {"push_back into the last chunk", 330,
         [](EntityList<Item>& l, Model& m) {
             l.push_back({id(1000), 1000});
             m.push_back({id(1000), 1000});
         },
         {5}},
        {"push_back past a full chunk", 320,
         [](EntityList<Item>& l, Model& m) {
             l.emplace_back(Item{id(1000), 1000});
             m.push_back({id(1000), 1000});
         },
         {}},
        {"insert", 330,
         [](EntityList<Item>& l, Model& m) {
             l.insert(l.cbegin() + 130, Item{id(1000), 1000});
             m.insert(m.begin() + 130, Item{id(1000), 1000});
         },
         chunkRange(2, 6)},
        {"insert a range at the end", 330,
         [](EntityList<Item>& l, Model& m) {
             const Model more{{id(1000), 1000}, {id(1001), 1001}};
             l.insert(l.cend(), more.begin(), more.end());
             m.insert(m.end(), more.begin(), more.end());
         },
         {5}},
        {"erase", 330,
         [](EntityList<Item>& l, Model& m) {
             l.erase(l.cbegin() + 130);
             m.erase(m.begin() + 130);
         },
         chunkRange(2, 6)},
        {"erase a range across chunks", 330,
         [](EntityList<Item>& l, Model& m) {
             l.erase(l.cbegin() + 70, l.cbegin() + 200);
             m.erase(m.begin() + 70, m.begin() + 200);
         },
         chunkRange(1, 6)},
        {"erase_if", 330,
         [](EntityList<Item>& l, Model& m) {
             const auto picked = [](const Item& i) { return i.value == 250 || i.value == 260; };
             EXPECT_EQ(quorl::foundation::erase_if(l, picked), 2u);
             std::erase_if(m, picked);
         },
         chunkRange(3, 6)},
        {"pop_back", 330,
         [](EntityList<Item>& l, Model& m) {
             l.pop_back();
             m.pop_back();
         },
         {5}},
        {"pop_back of a chunk's only element", 321,
         [](EntityList<Item>& l, Model& m) {
             l.pop_back();
             m.pop_back();
         },
         {}},
        {"move forward", 330,
         [](EntityList<Item>& l, Model& m) {
             l.move(70, 140);
             std::rotate(m.begin() + 70, m.begin() + 71, m.begin() + 141);
         },
         {1, 2}},
        {"move back", 330,
         [](EntityList<Item>& l, Model& m) {
             l.move(300, 10);
             std::rotate(m.begin() + 10, m.begin() + 300, m.begin() + 301);
         },
         chunkRange(0, 5)},
        {"a copy of an unsealed list, then changed", 330,
         [](EntityList<Item>& l, Model& m) {
             l[100].value = m[100].value = -1;
             EntityList<Item> copy = l;
             copy[200].value = m[200].value = -2;
             l = copy;
         },
         {1, 3}},
        {"set, seal, set", 330,
         [](EntityList<Item>& l, Model& m) {
             l[5].value = m[5].value = -1;
             l.seal();
             l[300].value = m[300].value = -1;
         },
         {0, 4}},
        {"every element", 330,
         [](EntityList<Item>& l, Model& m) {
             for (Item& item : l) item.value = -1;
             for (Item& item : m) item.value = -1;
         },
         chunkRange(0, 6), false},
        {"set in the middle page", 9000, [](EntityList<Item>& l, Model& m) { l[5000].value = m[5000].value = -1; },
         {78}, true, std::vector<std::size_t>{0, 2}},
        {"insert in the middle page", 9000,
         [](EntityList<Item>& l, Model& m) {
             l.insert(l.cbegin() + 5000, Item{id(100000), 100000});
             m.insert(m.begin() + 5000, Item{id(100000), 100000});
         },
         chunkRange(78, 141), true, std::vector<std::size_t>{0}},
        {"push_back into the last page", 9000,
         [](EntityList<Item>& l, Model& m) {
             l.push_back({id(100000), 100000});
             m.push_back({id(100000), 100000});
         },
         {140}, true, std::vector<std::size_t>{0, 1}},
        {"push_back past a full page", 2 * kPage,
         [](EntityList<Item>& l, Model& m) {
             l.push_back({id(100000), 100000});
             m.push_back({id(100000), 100000});
         },
         {}, true, std::vector<std::size_t>{0, 1}},
        {"pop_back of a page's only element", 2 * kPage + 1,
         [](EntityList<Item>& l, Model& m) {
             l.pop_back();
             m.pop_back();
         },
         {}, true, std::vector<std::size_t>{0, 1}},
        {"erase in the first page", 9000,
         [](EntityList<Item>& l, Model& m) {
             l.erase(l.cbegin() + 100);
             m.erase(m.begin() + 100);
         },
         chunkRange(1, 141), true, std::vector<std::size_t>{}},
        {"move within the middle page", 9000,
         [](EntityList<Item>& l, Model& m) {
             l.move(4100, 4200);
             std::rotate(m.begin() + 4100, m.begin() + 4101, m.begin() + 4201);
         },
         {64, 65}, true, std::vector<std::size_t>{0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityList<Item> pristine = sealedList(static_cast<int>(c.count));
        EntityList<Item> changed = pristine;
        Model model = pristine.toVector();
        c.edit(changed, model);
        const EntityList<Item>& read = changed;

        EXPECT_EQ(read.toVector(), model);
        EXPECT_EQ(Model(std::make_reverse_iterator(read.cend()), std::make_reverse_iterator(read.cbegin())),
                  Model(model.rbegin(), model.rend()));
        ASSERT_EQ(read.cend() - read.cbegin(), static_cast<std::ptrdiff_t>(model.size()));
        for (std::size_t i = 0; i < model.size(); i += 37) {
            EXPECT_EQ(read.cbegin()[static_cast<std::ptrdiff_t>(i)], model[i]) << i;
            EXPECT_EQ(read.indexOf(model[i].id), i) << i;
            EXPECT_LT(read.cbegin() + static_cast<std::ptrdiff_t>(i), read.cend());
        }
        EXPECT_EQ(*std::prev(read.cend()), model.back());
        EXPECT_EQ(pristine.toVector(), sealedList(static_cast<int>(c.count)).toVector()) << "the copied list is untouched";

        for (std::size_t at = 0; at < std::max(read.size(), pristine.size()); at += kChunk) {
            const bool inBoth = at < read.size() && at < pristine.size();
            const bool reached = std::find(c.reached.begin(), c.reached.end(), at / kChunk) != c.reached.end();
            EXPECT_EQ(read.sharesChunkAt(pristine, at), inBoth && !reached) << "chunk " << at / kChunk;
            if (reached) {
                EXPECT_FALSE(read.sharesPageAt(pristine, at)) << "a page holding a changed chunk is copied";
            }
            if (read.sharesPageAt(pristine, at)) {
                EXPECT_TRUE(read.sharesChunkAt(pristine, at)) << "chunk " << at / kChunk;
            }
        }
        if (c.sharedPages) {
            for (std::size_t at = 0; at < std::max(read.size(), pristine.size()); at += kPage) {
                const bool kept = std::find(c.sharedPages->begin(), c.sharedPages->end(), at / kPage) != c.sharedPages->end();
                EXPECT_EQ(read.sharesPageAt(pristine, at), kept) << "page " << at / kPage;
            }
        }
        // The walk over places not shared visits exactly those an element-wise scan finds.
        std::vector<std::size_t> scanned;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (i >= pristine.size() || &read[i] != &pristine[i]) scanned.push_back(i);
        std::vector<std::size_t> walked;
        EXPECT_TRUE(read.forEachPlaceNotSharedWith(pristine, [&](std::size_t i) {
            walked.push_back(i);
            return true;
        }));
        EXPECT_EQ(walked, scanned);
        std::size_t visits = 0;
        EXPECT_EQ(read.forEachPlaceNotSharedWith(pristine, [&](std::size_t) { return ++visits == 0; }), scanned.empty());
        EXPECT_EQ(visits, std::min<std::size_t>(scanned.size(), 1)) << "the walk stops at the first refusal";
        if (c.keepsBoxes) {
            for (std::size_t i = 0; i < read.size(); ++i) {
                const int from = read[i].value;
                if (from >= 0 && static_cast<std::size_t>(from) < c.count) {
                    EXPECT_EQ(&read[i], &pristine[static_cast<std::size_t>(from)]) << i;
                }
            }
        }
        changed.seal();
        const EntityList<Item> again = changed;
        EXPECT_TRUE(again.sharesElementsWith(changed)) << "a sealed list shares all with its copy";
    }
}
