/*
 * Feeds sequences of presses to a ClickCounter and checks the running count it returns for them. A
 * press is a time in milliseconds, a position and a button; the interval and distance limits are
 * passed with it. The counter keeps state from press to press, so the order matters and a fresh
 * counter is made for each sequence.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/support/ClickCounter.h"

namespace {

using quorl::studio::ClickCounter;

// Both limits are shared by the cases below, whose times and positions are chosen to fall just
// inside or outside them.
constexpr int interval = 400, distance = 5;

struct ClickCase {
    const char* what;
    std::vector<ClickCounter::Press> presses;
    // One expected count for each press, in the same order.
    std::vector<int> counts;
};

class ClickCounting : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickCounting, CountsPressesOfOneMultipleClick) {
    const auto& c = GetParam();
    ClickCounter counter;
    std::vector<int> counts;
    for (const auto& p : c.presses) counts.push_back(counter.press(p, interval, distance));
    EXPECT_EQ(counts, c.counts) << c.what;
}

// The interval runs from the previous press, not the first: in the triple the third press comes
// 600 after the first but 300 after the second, and counts 3. A press with the same time as the
// last is the same press, so the count stays at 2 even if its position was rounded, and the next
// real press gives 3.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ClickCounting,
    ::testing::Values(
        ClickCase{"single", {{1000, 10, 10, 1}}, {1}},
        ClickCase{"double", {{1000, 10, 10, 1}, {1300, 10, 10, 1}}, {1, 2}},
        ClickCase{"triple", {{1000, 10, 10, 1}, {1300, 11, 10, 1}, {1600, 11, 11, 1}}, {1, 2, 3}},
        ClickCase{"the interval is inclusive", {{1000, 10, 10, 1}, {1400, 10, 10, 1}}, {1, 2}},
        ClickCase{"too slow", {{1000, 10, 10, 1}, {1401, 10, 10, 1}}, {1, 1}},
        // The distance is horizontal plus vertical: 3 + 3 = 6 > 5.
        ClickCase{"too far", {{1000, 10, 10, 1}, {1100, 13, 13, 1}}, {1, 1}},
        ClickCase{"other button", {{1000, 10, 10, 1}, {1100, 10, 10, 2}}, {1, 1}},
        ClickCase{"clock went back", {{1000, 10, 10, 1}, {900, 10, 10, 1}}, {1, 1}},
        // Qt hands the second press over twice: as a press and as a double-click event.
        ClickCase{"one press delivered twice", {{1000, 10, 10, 1}, {1200, 10, 10, 1}, {1200, 10, 10, 1}}, {1, 2, 2}},
        // The double-click event may carry the place rounded to whole pixels.
        ClickCase{"one press delivered twice, rounded the second time",
                  {{1000, 10.3, 10.4, 1}, {1200, 10.3, 10.6, 1}, {1200, 10, 11, 1}, {1300, 10.3, 10.6, 1}},
                  {1, 2, 2, 3}},
        ClickCase{"a slow fourth press starts again",
                  {{1000, 0, 0, 1}, {1200, 0, 0, 1}, {1400, 0, 0, 1}, {2000, 0, 0, 1}},
                  {1, 2, 3, 1}}));

TEST(ClickCounter, TellsAPressDeliveredAgainFromANewOne) {
    ClickCounter counter;
    counter.press({1000, 0, 0, 1}, interval, distance);
    EXPECT_FALSE(counter.repeated());
    counter.press({1200, 0, 0, 1}, interval, distance);
    EXPECT_FALSE(counter.repeated());
    counter.press({1200, 0, 0, 1}, interval, distance);
    // Same time as the press before, so it is flagged as repeated and leaves the count at 2.
    EXPECT_TRUE(counter.repeated());
    EXPECT_EQ(counter.count(), 2);
}

TEST(ClickCounter, ResetStartsTheNextPressAtOne) {
    ClickCounter counter;
    counter.press({1000, 0, 0, 1}, interval, distance);
    counter.reset();
    // Only 100 later at the same place, this press would count 2 without the reset.
    EXPECT_EQ(counter.press({1100, 0, 0, 1}, interval, distance), 1);
}

} // namespace
