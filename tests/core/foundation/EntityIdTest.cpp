#include "core/foundation/EntityId.h"

#include <gtest/gtest.h>

#include <stdexcept>

using quorl::foundation::EntityId;

TEST(EntityId, EmptyTextIsRefused) {
    try {
        EntityId id{""};
        FAIL() << "an empty id was made";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "EntityId must not be empty");
    }
}

TEST(EntityId, EqualityBySharingOrByBytes) {
    EntityId a{"track-1"};
    EntityId copy = a;
    EXPECT_EQ(&copy.value(), &a.value()) << "a copy shares the text";
    EXPECT_EQ(a, copy);
    EXPECT_EQ(a, EntityId{"track-1"});
    EXPECT_NE(a, EntityId{"track-10"}) << "a longer text that begins with the other differs";
    EXPECT_NE(EntityId{"track-10"}, a);
    EXPECT_NE(a, EntityId{"track-2"});
}

TEST(EntityId, DefaultAndMovedFromReadAsEmpty) {
    EntityId none;
    EXPECT_TRUE(none.value().empty());
    EntityId a{"x"};
    EntityId b = std::move(a);
    EXPECT_EQ(b.value(), "x");
    EXPECT_TRUE(a.value().empty()); // NOLINT(bugprone-use-after-move): moved-from reads empty
}
