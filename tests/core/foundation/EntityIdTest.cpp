/*
 * Checks how an id made from text behaves as a value: refusal of empty text, comparison, hashing,
 * copying and moving. Ids are compared through their text, while the addresses that value()
 * returns show whether two ids share storage. Short and long texts are both tried because they are
 * stored differently.
 */
#include "core/foundation/EntityId.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

using quorl::foundation::EntityId;

TEST(EntityId, EmptyTextIsRefused) {
    try {
        EntityId id{""};
        // Reached only if the constructor does not throw; FAIL() then returns from the test at
        // once.
        FAIL() << "an empty id was made";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "EntityId must not be empty");
    }
}

TEST(EntityId, EqualityBySharingOrByBytes) {
    EntityId a{"track-1"};
    EntityId copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_EQ(a, EntityId{"track-1"});
    // The first seven bytes match, so a comparison limited to the shorter length would wrongly
    // pass; the next line swaps the operands.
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

// Short ids (a MIDI note's) are held inline so making or copying one allocates nothing;
// longer ones share one text between copies. Both compare and hash by their text.
TEST(EntityId, ShortIdsInlineLongIdsSharedBothHashByText) {
    const EntityId longId{std::string("a-rather-long-entity-identifier-") + "7"};
    const EntityId longCopy = longId;
    EXPECT_EQ(&longCopy.value(), &longId.value()) << "a copy of a long id shares the text";

    const EntityId shortId{"note-1-2"};
    const EntityId shortCopy = shortId;
    EXPECT_NE(&shortCopy.value(), &shortId.value()) << "a short id is held inline";
    EXPECT_EQ(shortCopy, shortId);

    // Built from its own string rather than copied from longId, so equality and hash must come
    // from the bytes, not a shared address.
    const EntityId rebuilt{std::string("a-rather-long-entity-identifier-7")};
    EXPECT_EQ(rebuilt, longId);
    EXPECT_EQ(rebuilt.hash(), longId.hash());
    EXPECT_EQ(std::hash<EntityId>{}(shortCopy), std::hash<EntityId>{}(EntityId{std::string("note-1-2")}));

    std::unordered_set<EntityId> ids{shortId, longId};
    EXPECT_EQ(ids.count(EntityId{"note-1-2"}), 1u);
    EXPECT_EQ(ids.count(EntityId{"note-1-3"}), 0u);
    EXPECT_EQ(ids.count(rebuilt), 1u);
}

TEST(EntityId, MovedFromLongAndShortIdsReadAsEmpty) {
    // One character and forty take the inline and the shared path, here through move assignment
    // instead of move construction.
    for (const std::string& text : {std::string("s"), std::string(40, 'L')}) {
        EntityId a{text};
        EntityId b;
        b = std::move(a);
        EXPECT_EQ(b.value(), text);
        EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): moved-from reads empty
        EXPECT_TRUE(a.value().empty());
    }
}
