/*
 * Checks how values between curve points are worked out for automation lanes, note bends and
 * controller lanes, along with transposition, controller texts and warp markers. Points are
 * written as tick, value and curve, in tick order. The lanes differ mainly in what they give
 * outside their points, and two points on one tick make a jump.
 */
#include "studio/model/project/Curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorl::studio {
namespace {

TEST(Curves, ShapeAtTheEndsAndTheMiddle) {
    struct Case { double curve; double f; double expected; };
    // Curve 1 maps f to (e^(6f) - 1) / (e^6 - 1), so f = 0.5 gives 19.09 / 402.43 = 0.0474; curve
    // -1 gives 0.9526. Curves beyond that range act as 1 or -1, and a curve near zero or NaN gives
    // a straight line.
    const double up = (std::exp(3.0) - 1) / (std::exp(6.0) - 1);
    const double down = (std::exp(-3.0) - 1) / (std::exp(-6.0) - 1);
    for (Case c : {Case{0, 0.5, 0.5}, Case{1, 0.5, up}, Case{-1, 0.5, down}, Case{5, 0.5, up}, Case{-7, 0.5, down},
                   Case{0.0000005, 0.5, 0.5}, Case{NAN, 0.3, 0.3}, Case{1, 0, 0}, Case{1, 1, 1}, Case{-1, 1, 1}})
        EXPECT_NEAR(curveFraction(c.f, c.curve), c.expected, 1e-12) << c.curve << " " << c.f;
    EXPECT_NEAR(up, 0.0474, 1e-4);
}

TEST(Curves, AutomationLaneValues) {
    AutomationLane lane{"l", "A", AutomationParameter::gain(), {}};
    EXPECT_FALSE(lane.valueAtTick(0));
    lane.points = {{960, 4.0, 0}};
    EXPECT_EQ(lane.valueAtTick(-5), 4.0);
    EXPECT_EQ(lane.valueAtTick(5000), 4.0);
    // The ramp from tick 0 aims at the first point on 960, so tick 480 gives 0.5; past the jump
    // the second point's 3.0 counts.
    lane.points = {{0, 0.0, 0}, {960, 1.0, 0}, {960, 3.0, 0}, {1920, 3.0, 0}};
    EXPECT_DOUBLE_EQ(*lane.valueAtTick(480), 0.5);
    lane.points[0].curve = 1;
    EXPECT_NEAR(*lane.valueAtTick(480), 0.0474, 1e-4);
    EXPECT_EQ(*lane.valueAtTick(1000), 3.0);
}

TEST(Curves, NoteBendStartsUnbent) {
    MidiNote note;
    EXPECT_EQ(note.bendAt(100), 0.0);
    // Before its first point a bend is 0, whereas an automation lane holds its first value there.
    note.bend = {{240, 2.0, 0}};
    EXPECT_EQ(note.bendAt(100), 0.0);
    EXPECT_EQ(note.bendAt(240), 2.0);
    EXPECT_EQ(note.bendAt(9999), 2.0);
    note.bend = {{0, 0.0, 0}, {100, 1.0, 0}, {100, 5.0, 0}, {200, 5.0, 0}};
    EXPECT_DOUBLE_EQ(note.bendAt(50), 0.5);
}

TEST(Curves, ControllerLanesStepForSwitchesAndRoundOtherwise) {
    ControllerLaneShape sustain{64, {{0, 0, 0}, {960, 127, 0}}};
    EXPECT_EQ(sustain.valueAt(959), 0);
    EXPECT_EQ(sustain.valueAt(960), 127);
    // Controller 1 interpolates the points that controller 64 steps through: 127 * 959 / 960 =
    // 126.87, which rounds to 127.
    ControllerLaneShape mod{1, sustain.points};
    EXPECT_EQ(mod.valueAt(959), 127);
    EXPECT_EQ(mod.valueAt(480), 64); // 63.5 rounds away from zero
    EXPECT_FALSE((ControllerLaneShape{1, {}}.valueAt(0)));
    EXPECT_EQ((ControllerLaneShape{1, {{100, 7, 0}}}.valueAt(0)), 7);
}

struct TransposeCase {
    int pitch;
    std::vector<PitchPoint> bend;
    double by;
    int newPitch;
    std::vector<PitchPoint> newBend;
};
class Transpose : public ::testing::TestWithParam<TransposeCase> {};

TEST_P(Transpose, WholeShiftsMovePitchFractionsMoveBend) {
    const TransposeCase c = GetParam();
    MidiNote note;
    note.pitch = c.pitch;
    note.bend = c.bend;
    // The nearest whole shift goes to the pitch and the rest to the bend: 0.5 becomes pitch +1 and
    // bend -0.5. Pitch stops at 127, so 126 + 3.2 leaves 2.2 in the bend. Bends stop at 48, a rest
    // as small as 0.004 adds no point, and NaN changes nothing.
    const MidiNote::Transposed out = note.transposedBy(c.by);
    EXPECT_EQ(out.pitch, c.newPitch);
    ASSERT_EQ(out.bend.size(), c.newBend.size());
    for (std::size_t i = 0; i < out.bend.size(); ++i) {
        EXPECT_EQ(out.bend[i].tick, c.newBend[i].tick);
        EXPECT_NEAR(out.bend[i].semitones, c.newBend[i].semitones, 1e-9);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Transpose,
    ::testing::Values(TransposeCase{60, {}, 0.3, 60, {{0, 0.3, 0}}}, TransposeCase{60, {}, 0.5, 61, {{0, -0.5, 0}}},
                      TransposeCase{60, {}, 0.004, 60, {}}, TransposeCase{60, {{0, 0.7, 0}}, 12, 72, {{0, 0.7, 0}}},
                      TransposeCase{126, {}, 3.2, 127, {{0, 2.2, 0}}},
                      TransposeCase{60, {{0, 0, 0}, {100, 47.9, 0}}, 0.3, 60, {{0, 0.3, 0}, {100, 48, 0}}},
                      TransposeCase{60, {}, NAN, 60, {}}));

TEST(MidiController, TitlesAndValueTexts) {
    EXPECT_EQ((MidiController{128}.label(8192)), "+0");
    EXPECT_EQ((MidiController{128}.label(0)), "-8192");
    EXPECT_EQ((MidiController{66}.label(63)), "Off");
    EXPECT_EQ((MidiController{66}.label(64)), "On");
    EXPECT_EQ((MidiController{74}.label(100)), "100");
    EXPECT_EQ((MidiController{74}.title()), "Brightness");
    EXPECT_EQ((MidiController{20}.title()), "CC 20");
    EXPECT_EQ(MidiController::common().size(), 8u);
    EXPECT_EQ(MidiController::common()[1], MidiController{128});
}

TEST(WarpMap, ConvertsAndExtrapolatesAlongTheEndSegments) {
    WarpMap map{{{0, 0.0}, {48000, 1920.0}}, MusicalClock(), 0.0};
    EXPECT_DOUBLE_EQ(map.tickAtSourceFrame(96000), 3840.0);
    EXPECT_DOUBLE_EQ(map.sourceFrameAtTick(-960), -24000.0);
    // The last segment now runs 960 ticks per 48000 frames, so frame 144000 extrapolates to 2880 +
    // 960 = 3840.
    map.markers.push_back({96000, 2880.0});
    EXPECT_DOUBLE_EQ(map.tickAtSourceFrame(72000), 2400.0);
    EXPECT_DOUBLE_EQ(map.sourceFrameAtTick(2400), 72000.0);
    EXPECT_DOUBLE_EQ(map.tickAtSourceFrame(144000), 3840.0);
}

} // namespace
} // namespace quorl::studio
