/*
 * Checks the limits of the snapshot queue: at most 64 tracks in a snapshot, at most eight
 * snapshots waiting, taken out oldest first.
 */
#include "core/audio/AudioGraphExchange.h"

#include <gtest/gtest.h>

using quorl::audio::AudioGraphExchange;
using quorl::audio::AudioGraphSnapshot;

TEST(AudioGraphExchange, RefusesMoreThanSixtyFourTracksEvenWhenEmpty) {
    AudioGraphExchange exchange;
    AudioGraphSnapshot snapshot;
    snapshot.trackCount = 65;
    EXPECT_FALSE(exchange.tryPublish(snapshot));
    AudioGraphSnapshot out;
    EXPECT_FALSE(exchange.pop(out));
    snapshot.trackCount = 64;
    EXPECT_TRUE(exchange.tryPublish(snapshot));
}

TEST(AudioGraphExchange, HoldsEightSnapshotsInOrder) {
    AudioGraphExchange exchange;
    AudioGraphSnapshot snapshot;
    for (std::uint64_t r = 1; r <= 8; ++r) {
        snapshot.revision = r;
        ASSERT_TRUE(exchange.tryPublish(snapshot));
    }
    // The ninth publish is refused rather than replacing an older snapshot, as the loop below
    // shows by reading back 1 to 8.
    EXPECT_FALSE(exchange.tryPublish(snapshot));
    AudioGraphSnapshot out;
    for (std::uint64_t r = 1; r <= 8; ++r) {
        ASSERT_TRUE(exchange.pop(out));
        EXPECT_EQ(out.revision, r);
    }
}
