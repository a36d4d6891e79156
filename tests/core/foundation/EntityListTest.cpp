#include "core/foundation/EntityList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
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
    std::swap(list.edit()[0], list.edit()[5]);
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
        {[](EntityList<Item>& l) { l.edit()[0].id = id(9); }, true},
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
