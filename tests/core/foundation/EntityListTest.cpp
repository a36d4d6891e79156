#include "core/foundation/EntityList.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
