/*
 * Feeds ClockSync made-up round trips, each as send time, studio time and receive time, so that
 * offset, median and jitter can be worked out by hand. The last test reads the real host clock
 * instead.
 */
#include "remotelink/client/ClockSync.h"

#include <gtest/gtest.h>

using namespace quorl::remotelink;

namespace {

constexpr std::uint64_t ms = 1000000;

TEST(ClockSync, StatisticsOfRoundTrips) {
    ClockSync sync;
    EXPECT_FALSE(sync.isSynced());
    EXPECT_EQ(sync.offset(), 0);
    EXPECT_EQ(sync.studioTime(1234), 1234u);
    EXPECT_EQ(sync.bestRoundTripMs(), 0);

    std::uint64_t t = 1000 * ms;
    for (std::uint64_t trip : {4, 1, 3}) {
        sync.add(t, t, t + trip * ms);
        t += 100 * ms;
    }
    EXPECT_EQ(sync.jitterMs(), 0); // fewer than four samples
    sync.add(t, t, t + 2 * ms);
    EXPECT_TRUE(sync.isSynced());
    EXPECT_DOUBLE_EQ(sync.bestRoundTripMs(), 1);
    // Sorted, the trips are 1, 2, 3 and 4; of the two middle ones the upper is taken, not their
    // mean of 2.5.
    EXPECT_DOUBLE_EQ(sync.medianRoundTripMs(), 3);
    EXPECT_DOUBLE_EQ(sync.jitterMs(), 2);
}

TEST(ClockSync, OffsetComesFromTheMidpointOfTheBestSample) {
    ClockSync sync;
    sync.add(1000, 10000, 3000);
    ASSERT_EQ(sync.samples().size(), 1u);
    EXPECT_EQ(sync.samples()[0].roundTrip, 2000u);
    // The midpoint of 1000 and 3000 is 2000, and 10000 - 2000 = 8000.
    EXPECT_EQ(sync.offset(), 8000);
    EXPECT_EQ(sync.studioTime(5000), 13000u);

    // A studio behind the companion gives a negative offset.
    ClockSync behind;
    behind.add(10000, 1000, 10000);
    EXPECT_EQ(behind.offset(), -9000);
    EXPECT_EQ(behind.studioTime(10000), 1000u);

    // Received before it was sent, so the sample is dropped.
    sync.add(5000, 1, 4999);
    EXPECT_EQ(sync.samples().size(), 1u);
}

TEST(ClockSync, KeepsTheNewest32AndTheOlderOfEqualRoundTrips) {
    ClockSync sync;
    // Samples 0..39; 20 and 30 share the smallest round trip, with different offsets.
    for (std::uint64_t i = 0; i < 40; ++i) {
        const std::uint64_t sent = i * 1000000;
        const std::uint64_t trip = (i == 20 || i == 30) ? 10 : (i == 2 ? 1 : 500);
        sync.add(sent, sent + i * 100, sent + trip);
    }
    ASSERT_EQ(sync.samples().size(), 32u);
    // Of 40 samples the first 8 are gone; `at` is the receive time.
    EXPECT_EQ(sync.samples().front().at, 8u * 1000000 + 500);
    // Sample 2, the best of all, has gone; sample 20 beats the equal sample 30.
    const std::int64_t expected = std::int64_t(20 * 1000000 + 20 * 100) - std::int64_t((20 * 1000000 + 10) / 2 + 20 * 1000000 / 2);
    // 20002000 - 20000005 = 1995; sample 30 would give 2995.
    EXPECT_EQ(sync.offset(), expected);
}

TEST(ClockSync, HostClockIsMonotonic) {
    const std::uint64_t a = hostNanoseconds();
    const std::uint64_t b = hostNanoseconds();
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0u);
}

} // namespace
