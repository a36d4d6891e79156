/*
 * Checks how pitch curves and controller lanes become lists of timed events. Four functions are
 * covered: the curve shape, the bend samples for one note, the controller value at a single tick,
 * and the controller events for a tick range that includes its start and excludes its end. Both
 * event lists leave out samples that would not move the result enough to matter, so the expected
 * ticks follow from the values as well as from the step.
 */
#include "core/domain/NoteEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl::domain;

namespace {

std::vector<std::uint64_t> ticksOf(const std::vector<ControllerEvent>& events) {
    std::vector<std::uint64_t> ticks;
    for (const ControllerEvent& e : events) ticks.push_back(e.tick);
    return ticks;
}

TEST(CurveShape, StraightNearZeroAndClampedBeyondOne) {
    // With a curve of 0 the exponential formula below would divide e^0 - 1 by itself, 0 by 0, so
    // curves close to zero must return the position unchanged, and NaN takes the same way out.
    EXPECT_DOUBLE_EQ(curveShape(0.3, 0.0), 0.3);
    EXPECT_DOUBLE_EQ(curveShape(0.3, 0.0000005), 0.3);
    EXPECT_DOUBLE_EQ(curveShape(0.3, std::numeric_limits<double>::quiet_NaN()), 0.3);
    // (e^3 - 1) / (e^6 - 1) = 1 / (e^3 + 1)
    EXPECT_NEAR(curveShape(0.5, 1.0), 1.0 / (std::exp(3.0) + 1.0), 1e-15);
    EXPECT_EQ(curveShape(0.5, 3.0), curveShape(0.5, 1.0));
    EXPECT_EQ(curveShape(0.5, -7.0), curveShape(0.5, -1.0));
    EXPECT_GT(curveShape(0.5, -1.0), 0.5); // negative curves rise early
}

TEST(BendEvents, EmptyForNoLengthOrNoPointsAndSilentForAZeroStart) {
    const std::vector<PitchPoint> one{{0, 2.0, 0}};
    EXPECT_TRUE(bendEvents(one, 0, 10).empty());
    EXPECT_TRUE(bendEvents({}, 480, 10).empty());
    // A point at tick 0 gives one event when it bends the note; the zero start below gives none,
    // so a note is taken to begin unbent.
    EXPECT_EQ(bendEvents(one, 480, 10), (std::vector<PitchPoint>{{0, 2.0, 0}}));
    const std::vector<PitchPoint> zero{{0, 0.0, 0}};
    EXPECT_TRUE(bendEvents(zero, 480, 10).empty());
}

TEST(BendEvents, StraightSlideIsSampledEveryStepUpToTheNextPoint) {
    const std::vector<PitchPoint> points{{0, 0.0, 0}, {100, 1.0, 0}};
    const auto events = bendEvents(points, 200, 10);
    ASSERT_EQ(events.size(), 10u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(events[i].tick, 10 * (i + 1));
        EXPECT_NEAR(events[i].semitones, 0.1 * static_cast<double>(i + 1), 1e-12);
        EXPECT_EQ(events[i].curve, 0.0);
    }
    EXPECT_EQ(events[9], (PitchPoint{100, 1.0, 0}));
    // The audible length cuts the walk: nothing at or after tick 50.
    const auto cut = bendEvents(points, 50, 10);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut.back().tick, 40u);
}

TEST(BendEvents, StepZeroActsAsOneAndCurvesShapeTheSamples) {
    const std::vector<PitchPoint> points{{0, 0.0, 0}, {4, 1.0, 0}};
    // A step of 0 would never leave tick 0, so it counts as 1: ticks 1 to 4, rising 0.25 each.
    const auto events = bendEvents(points, 100, 0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (PitchPoint{1, 0.25, 0}));
    EXPECT_EQ(events[3], (PitchPoint{4, 1.0, 0}));

    const std::vector<PitchPoint> steep{{0, 0.0, 3.0}, {100, 12.0, 0}};
    const std::vector<PitchPoint> clamped{{0, 0.0, 1.0}, {100, 12.0, 0}};
    const auto shaped = bendEvents(steep, 200, 10);
    EXPECT_EQ(shaped, bendEvents(clamped, 200, 10));
    ASSERT_FALSE(shaped.empty());
    // A straight line would climb 12 / 100 = 0.12 semitones per tick. The event's own tick is used
    // because early samples may be too small a move to be sent.
    EXPECT_LT(shaped.front().semitones, 0.12 * static_cast<double>(shaped.front().tick)); // starts slowly
}

TEST(BendEvents, SmallMovesAreNotSentAndAHugeStepDoesNotWrap) {
    // 0.005 semitones per sample: only every second sample moves the pitch enough.
    const std::vector<PitchPoint> points{{0, 0.0, 0}, {100, 0.05, 0}};
    const auto events = bendEvents(points, 200, 10);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().tick, 20u);
    const std::vector<PitchPoint> far{{10, 1.0, 0}, {1000, 2.0, 0}};
    // Adding the largest step to tick 10 in 64 bits would wrap to 9 and walk backwards; the
    // expected list is the two points alone.
    EXPECT_EQ(bendEvents(far, 2000, std::numeric_limits<std::uint64_t>::max()),
              (std::vector<PitchPoint>{{10, 1.0, 0}, {1000, 2.0, 0}}));
}

TEST(ControllerValueAt, HoldsBeforeAndAfterAndStepsOnSwitches) {
    EXPECT_FALSE(controllerValueAt(ControllerLane{7, {}}, 0).has_value());
    const ControllerLane volume{7, {{100, 0, 0}, {200, 127, 0}}};
    EXPECT_EQ(controllerValueAt(volume, 0), 0);
    EXPECT_EQ(controllerValueAt(volume, 150), 64);  // 63.5 rounds away from zero
    EXPECT_EQ(controllerValueAt(volume, 5000), 127);
    const ControllerLane sustain{64, {{0, 0, 0}, {100, 127, 0}}};
    // Controller 64 is a switch: a glide would be near 126 at tick 99, but the earlier point holds
    // until the next one.
    EXPECT_EQ(controllerValueAt(sustain, 99), 0);
    EXPECT_EQ(controllerValueAt(sustain, 100), 127);
    // A jump: the second point of the pair holds from its tick on.
    const ControllerLane jump{7, {{0, 10, 0}, {50, 100, 0}, {50, 20, 0}, {100, 20, 0}}};
    EXPECT_EQ(controllerValueAt(jump, 50), 20);
    // 10 + (100 - 10) * 25 / 50 = 55, so the glide heads for the first point of the pair, not the
    // second.
    EXPECT_EQ(controllerValueAt(jump, 25), 55);
}

TEST(ControllerEvents, RangeStartingMidGlideBeginsWithTheValueInForce) {
    const ControllerLane lane{7, {{0, 0, 0}, {1270, 127, 0}}};
    EXPECT_TRUE(controllerEvents(lane, 500, 500, 10).empty());
    EXPECT_TRUE(controllerEvents(ControllerLane{7, {}}, 0, 100, 10).empty());
    const auto events = controllerEvents(lane, 505, 600, 10);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (ControllerEvent{505, 51})); // 50.5 rounds up
    // The grid counts from the point at 0: 510 would repeat 51 and is dropped.
    EXPECT_EQ(events[1], (ControllerEvent{520, 52}));
}

// A glide from 0 to 127 over `span` ticks needs span / 127 ticks per value step, but never less
// than the step of 10: 1270 gives 10, 127 gives 1 and is raised to 10, 12700 gives 100.
struct GlideCase {
    std::uint64_t span;
    std::uint64_t spacing;
};

class ControllerGlide : public ::testing::TestWithParam<GlideCase> {};

TEST_P(ControllerGlide, SpacingIsOneValueStepButAtLeastTheStep) {
    const auto [span, spacing] = GetParam();
    const ControllerLane lane{1, {{0, 0, 0}, {span, 127, 0}}};
    const auto events = controllerEvents(lane, 0, span + 1, 10);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (ControllerEvent{0, 0}));
    EXPECT_EQ(events.back(), (ControllerEvent{span, 127}));
    // The last event is left out because it sits on the point itself: with span 127 the grid ends
    // at 120 and the point follows at 127.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].tick, spacing * i) << i;
}

INSTANTIATE_TEST_SUITE_P(Spans, ControllerGlide,
                         ::testing::Values(GlideCase{1270, 10}, GlideCase{127, 10}, GlideCase{12700, 100}));

TEST(ControllerEvents, JumpsEqualValuesAndSwitches) {
    const ControllerLane jump{7, {{0, 5, 0}, {40, 90, 0}, {40, 30, 0}}};
    const auto jumped = controllerEvents(jump, 40, 100, 10);
    EXPECT_EQ(jumped, (std::vector<ControllerEvent>{{40, 30}}));

    const ControllerLane flat{7, {{0, 64, 0}, {10, 64, 0}, {20, 64, 0}}};
    EXPECT_EQ(controllerEvents(flat, 0, 100, 10), (std::vector<ControllerEvent>{{0, 64}}));

    const ControllerLane sustain{64, {{0, 0, 0}, {1000, 127, 0}, {2000, 0, 0}}};
    EXPECT_EQ(controllerEvents(sustain, 0, 3000, 10),
              (std::vector<ControllerEvent>{{0, 0}, {1000, 127}, {2000, 0}}));
}

TEST(ControllerEvents, EveryEventLiesInTheRangeAndNoTwoNeighboursRepeat) {
    const ControllerLane lane{128, {{0, 8192, -0.5}, {300, 16383, 0}, {300, 0, 0.7}, {900, 8192, 0}}};
    const auto events = controllerEvents(lane, 100, 800, 10);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().tick, 100u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_GE(events[i].tick, 100u);
        EXPECT_LT(events[i].tick, 800u);
        if (i > 0) {
            EXPECT_LE(events[i - 1].tick, events[i].tick);
            EXPECT_NE(events[i - 1].value, events[i].value);
        }
    }
    EXPECT_EQ(ticksOf(events)[1] % 10, 0u); // the glide grid counts from the point, not from `from`
    // With the largest step no grid tick fits, leaving the value at the range start and the jump
    // at 300; the point at 900 lies past the end.
    EXPECT_EQ(controllerEvents(lane, 100, 800, std::numeric_limits<std::uint64_t>::max()),
              (std::vector<ControllerEvent>{{100, *controllerValueAt(lane, 100)}, {300, 0}}));
}

} // namespace
