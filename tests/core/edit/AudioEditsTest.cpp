/*
 * Checks the in-place buffer edits frame by frame against values worked out in the tests. Inputs
 * are plain ramps or constants, so an expected sample can be written as a blend of old values
 * weighted by edgeWeight, the same function whose end points, midpoint and clamping are tested
 * first. Calls at 48000 Hz get edge ramps of up to 144 frames, while kSmallRate shortens them so
 * that whole results fit in a table. Two parameterised suites run one body over many cases: range
 * handling for seven edits, and the gap positions of insertSilence. The remaining tests cover
 * refused input, which must leave the buffer unchanged or throw.
 */
#include "core/edit/AudioEdits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <ostream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quorl::edit;

namespace {

// At this rate the edge ramp is round(0.003 x 1000) = 3 frames, small enough to
// write every expected value out.
constexpr double kSmallRate = 1000.0;

// Within a channel no two frames are equal, and the right channel is negative with a half added,
// so a frame moved to the wrong place or taken from the wrong channel changes the result. Frame 3
// holds 3 on the left and -3.5 on the right.
Buffer ramp(std::size_t frames, bool stereo) {
    Buffer b;
    b.left.resize(frames);
    std::iota(b.left.begin(), b.left.end(), 0.0f);
    if (stereo) {
        b.right.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) b.right[i] = -static_cast<float>(i) - 0.5f;
    }
    return b;
}

// The right channel gets the negated value, so a test can tell the channels apart by sign. Without
// stereo it stays empty, which is how these tests represent mono.
Buffer constant(std::size_t frames, float value, bool stereo = false) {
    Buffer b;
    b.left.assign(frames, value);
    if (stereo) b.right.assign(frames, -value);
    return b;
}

float w(double x) { return static_cast<float>(edgeWeight(x)); }

} // namespace

TEST(AudioEdits, EdgeRampIsThreeMillisecondsRoundedHalfAway) {
    // 0.003 x 48000 = 144, the ramp length behind the divisor 145 used in the tests below: weights
    // are taken at k / (K + 1), so no ramp frame sits exactly at 0 or 1.
    EXPECT_EQ(edgeFrames(48000.0), 144u);
    EXPECT_EQ(edgeFrames(44100.0), 132u); // 132.3
    EXPECT_EQ(edgeFrames(500.0), 2u);     // 1.5 rounds up
    EXPECT_EQ(edgeFrames(0.0), 0u);
    EXPECT_EQ(edgeFrames(-48000.0), 0u);
    EXPECT_EQ(edgeFrames(std::nan("")), 0u);
    EXPECT_EQ(edgeWeight(0.0), 0.0);
    EXPECT_EQ(edgeWeight(1.0), 1.0);
    // Positions past the end of the ramp stay at full weight instead of following the curve
    // further.
    EXPECT_EQ(edgeWeight(7.0), 1.0);
    EXPECT_NEAR(edgeWeight(0.5), 0.5, 1e-15);
}

// Gives edits with different parameter lists one signature, so a single test body can run them
// all; the lambdas in the suite fix the extra arguments. PrintTo makes GoogleTest print the name
// in place of the raw bytes of the object.
struct RangeOp {
    std::string name;
    std::function<void(Buffer&, std::uint64_t, std::uint64_t)> apply;
    friend void PrintTo(const RangeOp& op, std::ostream* os) { *os << op.name; }
};

class RangeClamping : public ::testing::TestWithParam<RangeOp> {};

TEST_P(RangeClamping, EndPastTheBufferIsClampedAndStartAtTheEndChangesNothing) {
    const auto& op = GetParam();
    Buffer clamped = ramp(400, true);
    Buffer exact = clamped;
    // The same edit runs with an end far past the buffer and with the exact end, 400; clamping has
    // to make both results identical, edge ramps included.
    op.apply(clamped, 100, 1'000'000);
    op.apply(exact, 100, 400);
    EXPECT_EQ(clamped, exact);
    // Without this check an edit that did nothing at all would pass the comparison above.
    EXPECT_NE(clamped, ramp(400, true)) << "the operation should have changed something";

    Buffer untouched = ramp(400, true);
    // Two empty ranges in turn on one buffer: the first starts at its end, the second has its
    // start after its end. A change made by either call would still be there in the final
    // comparison.
    op.apply(untouched, 400, 1'000'000);
    op.apply(untouched, 300, 200);
    EXPECT_EQ(untouched, ramp(400, true));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RangeClamping,
    ::testing::Values(
        RangeOp{"silence", [](Buffer& b, auto f, auto t) { silence(b, f, t, 48000.0); }},
        RangeOp{"gain", [](Buffer& b, auto f, auto t) { gain(b, f, t, -6.0, 48000.0); }},
        RangeOp{"normalize", [](Buffer& b, auto f, auto t) { normalize(b, f, t, -1.0, 48000.0); }},
        RangeOp{"erase", [](Buffer& b, auto f, auto t) { erase(b, f, t, 48000.0); }},
        RangeOp{"fadeIn", [](Buffer& b, auto f, auto t) { fadeIn(b, f, t, Curve::smooth); }},
        RangeOp{"fadeOut", [](Buffer& b, auto f, auto t) { fadeOut(b, f, t, Curve::fast); }},
        RangeOp{"reverse", [](Buffer& b, auto f, auto t) { reverse(b, f, t, 48000.0); }}),
    [](const auto& info) { return info.param.name; });

TEST(AudioEdits, SilenceFadesOutAndBackInOverTheEdgeRamp) {
    Buffer b = constant(2000, 1.0f, true);
    silence(b, 500, 1500, 48000.0);
    // K = 144: frame k of the range (from 1) has the factor 1 - w(k / 145).
    EXPECT_FLOAT_EQ(b.left[500], static_cast<float>(1.0 - edgeWeight(1.0 / 145.0)));
    // Pins the shape of the curve as well as its length: a straight ramp would give 1 - 1/145,
    // about 0.993, and fail here.
    EXPECT_GT(b.left[500], 0.999f) << "the first frame keeps almost all of its level";
    EXPECT_FLOAT_EQ(b.left[643], static_cast<float>(1.0 - edgeWeight(144.0 / 145.0)));
    // The 144 ramp frames at each side lie inside the range, so full silence runs from 500 + 144 =
    // 644 to 1500 - 144 - 1 = 1355, and the frames just outside the range keep their level.
    for (std::size_t i = 644; i <= 1355; ++i) ASSERT_EQ(b.left[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(b.left[1499], static_cast<float>(1.0 - edgeWeight(1.0 / 145.0)));
    EXPECT_FLOAT_EQ(b.right[1499], -static_cast<float>(1.0 - edgeWeight(1.0 / 145.0)));
    EXPECT_EQ(b.left[499], 1.0f);
    EXPECT_EQ(b.left[1500], 1.0f);
}

TEST(AudioEdits, GainGlidesOverHalfOfAShortRangeAndAppliesFullyToOneFrame) {
    const double g = std::pow(10.0, 6.0 / 20.0);
    Buffer one = constant(10, 0.5f);
    // A range of one frame has 1 / 2 = 0 glide frames in integer division, so the frame takes the
    // whole gain: 6 dB is a factor of about 1.995, and 0.5 becomes about 0.998.
    gain(one, 4, 5, 6.0, 48000.0);
    EXPECT_FLOAT_EQ(one.left[4], static_cast<float>(0.5 * g));
    EXPECT_EQ(one.left[3], 0.5f);
    EXPECT_EQ(one.left[5], 0.5f);

    // 100 frames: K = 50, so the two glides meet in the middle and no frame gets g.
    Buffer b = constant(100, 1.0f);
    gain(b, 0, 100, 6.0, 48000.0);
    for (std::size_t i = 0; i < 50; ++i) {
        const double t = edgeWeight(static_cast<double>(i + 1) / 51.0);
        ASSERT_FLOAT_EQ(b.left[i], static_cast<float>(1.0 + (g - 1.0) * t)) << i;
        // Compared exactly, since mirrored frames must use the same weight; 99 - i also covers the
        // second half of the range.
        ASSERT_EQ(b.left[99 - i], b.left[i]) << "symmetric at " << i;
    }
    EXPECT_LT(b.left[49], static_cast<float>(g));
    EXPECT_TRUE(b.right.empty()) << "a mono buffer stays mono";
}

TEST(AudioEdits, GainOfAnInfiniteAmountChangesNothing) {
    Buffer b = constant(100, 0.5f);
    gain(b, 0, 100, std::nan(""), 48000.0);
    // 1e6 dB asks for 10^50000, which overflows a double to infinity. Like the NaN amount before
    // it, it must be dropped before a sample is multiplied.
    gain(b, 0, 100, 1e6, 48000.0);
    EXPECT_EQ(b, constant(100, 0.5f));
}

TEST(AudioEdits, NormalizeScalesThePeakAndRefusesSilence) {
    Buffer b = constant(2000, 0.25f, true);
    b.right[1000] = -0.5f;
    // The peak is the lone -0.5 on the right, so reaching 0 dB takes a factor of 2 on both
    // channels. Left frames in the middle go from 0.25 to 0.5, and frame 0 gets only 1 + (2 - 1) x
    // w(1/145) of its level.
    EXPECT_TRUE(normalize(b, 0, 2000, 0.0, 48000.0));
    EXPECT_NEAR(b.right[1000], -1.0f, 1e-6) << "the peak of either channel counts";
    EXPECT_NEAR(b.left[1000], 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(b.left[0], static_cast<float>(0.25 * (1.0 + w(1.0 / 145.0)))) << "edges glide";

    Buffer quiet = constant(2000, 0.0f, true);
    // A peak this small counts as silence: the call returns false and the sample keeps its value,
    // where scaling it to full level would need a factor of 1e10.
    quiet.left[3] = 1e-10f;
    EXPECT_FALSE(normalize(quiet, 0, 2000, 0.0, 48000.0));
    EXPECT_EQ(quiet.left[3], 1e-10f);
    EXPECT_FALSE(normalize(b, 2000, 3000, 0.0, 48000.0)) << "empty range";
    EXPECT_FALSE(normalize(b, 0, 2000, std::nan(""), 48000.0));
}

TEST(AudioEdits, EraseCrossfadesTheCutAndShortens) {
    Buffer b = ramp(20, true);
    erase(b, 5, 10, kSmallRate);
    // X = min(20 - 10, 20 / 2, 3) = 3 crossfade frames from old[5 + i] to old[10 + i].
    ASSERT_EQ(b.left.size(), 15u);
    ASSERT_EQ(b.right.size(), 15u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.left[i], static_cast<float>(i));
    for (int i = 0; i < 3; ++i) {
        const double x = edgeWeight((i + 1) / 4.0);
        // With i = 1, x is 0.5 and the frame becomes 6 x 0.5 + 11 x 0.5 = 8.5. The blend uses the
        // first erased frames, so they must still be readable when it is computed.
        EXPECT_FLOAT_EQ(b.left[5 + i], static_cast<float>((5 + i) * (1 - x) + (10 + i) * x)) << i;
        EXPECT_FLOAT_EQ(b.right[5 + i], static_cast<float>((-5.5 - i) * (1 - x) + (-10.5 - i) * x)) << i;
    }
    for (int i = 8; i < 15; ++i) EXPECT_EQ(b.left[i], static_cast<float>(i + 5));
}

TEST(AudioEdits, EraseToTheEndTruncatesWithoutCrossfade) {
    Buffer b = ramp(20, false);
    // The end is clamped to 20, which leaves no audio after the cut to blend with, so frames 0 to
    // 11 must stay exactly as they were.
    erase(b, 12, 100, kSmallRate);
    EXPECT_EQ(b, ramp(12, false));
}

// The expected values are for the left channel and are negated for the right; their number is also
// the length the buffer must have afterwards. A position past the end stands for the end.
struct InsertCase {
    std::string name;
    std::size_t frames;
    std::uint64_t at;
    std::uint64_t count;
    std::vector<float> expected;
    friend void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }
};

class InsertSilence : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertSilence, FadesBothSidesToZeroAtTheGap) {
    const auto& c = GetParam();
    Buffer b = constant(c.frames, 1.0f, true);
    // In the Middle case K is 3, so frames 2, 3 and 4 get w(2/3), w(1/3) and 0, two zeros follow,
    // and the old frames 5, 6 and 7 get 0, w(1/3) and w(2/3). A single frame gives K = 0 and keeps
    // its level.
    insertSilence(b, c.at, c.count, kSmallRate);
    ASSERT_EQ(b.left.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_FLOAT_EQ(b.left[i], c.expected[i]) << i;
        EXPECT_FLOAT_EQ(b.right[i], -c.expected[i]) << i;
    }
}

// K = min(frames / 2, 3); frame p - 1 - j and frame p + j are multiplied by w(j / K).
INSTANTIATE_TEST_SUITE_P(
    Positions, InsertSilence,
    ::testing::Values(
        InsertCase{"Middle", 10, 5, 2, {1, 1, w(2 / 3.0), w(1 / 3.0), 0, 0, 0, 0, w(1 / 3.0), w(2 / 3.0), 1, 1}},
        InsertCase{"Start", 6, 0, 1, {0, 0, w(1 / 3.0), w(2 / 3.0), 1, 1, 1}},
        InsertCase{"PastTheEnd", 6, 99, 1, {1, 1, 1, w(2 / 3.0), w(1 / 3.0), 0, 0}},
        InsertCase{"OneFrameIsNotFaded", 1, 1, 2, {1, 0, 0}},
        InsertCase{"NothingInsertedStillFades", 4, 2, 0, {w(1 / 2.0), 0, 0, w(1 / 2.0)}}),
    [](const auto& info) { return info.param.name; });

TEST(AudioEdits, InsertSilenceTooLongLeavesTheBufferAsItWas) {
    Buffer b = constant(10, 1.0f, true);
    // 2^62 floats would take 2^64 bytes, more than a 64-bit size can hold. The comparison after it
    // also shows that no fade around frame 5 is left behind by the failed call.
    EXPECT_THROW(insertSilence(b, 5, std::uint64_t{1} << 62, kSmallRate), std::length_error);
    EXPECT_EQ(b, constant(10, 1.0f, true));
}

TEST(AudioEdits, FadesOverFourFramesFollowTheirCurve) {
    Buffer in = constant(6, 1.0f);
    fadeIn(in, 1, 5, Curve::linear);
    // Frame k of n gets the curve at k / n, so the fade-in starts at exactly 0 and ends at 0.75;
    // the fade-out is its mirror image and ends at exactly 0. Frames 0 and 5 are outside the
    // range.
    EXPECT_EQ(in.left, (std::vector<float>{1, 0, 0.25f, 0.5f, 0.75f, 1}));
    Buffer out = constant(6, 1.0f);
    fadeOut(out, 1, 5, Curve::linear);
    EXPECT_EQ(out.left, (std::vector<float>{1, 0.75f, 0.5f, 0.25f, 0, 1}));

    struct Shape { Curve curve; double atHalf; };
    // At the midpoint 0.875 is 1 - 0.5^3 and 0.125 is 0.5^3. The curve cast from 9 must give 0.5,
    // as both linear and smooth do.
    for (const Shape& s : {Shape{Curve::linear, 0.5}, Shape{Curve::smooth, 0.5}, Shape{Curve::fast, 0.875},
                           Shape{Curve::slow, 0.125}, Shape{static_cast<Curve>(9), 0.5}}) {
        EXPECT_NEAR(curveGain(s.curve, 0.5), s.atHalf, 1e-15) << static_cast<int>(s.curve);
        EXPECT_NEAR(curveGain(s.curve, 0.0), 0.0, 1e-15);
        EXPECT_NEAR(curveGain(s.curve, 1.0), 1.0, 1e-15);
    }
    // The midpoint cannot tell smooth from linear, but a quarter of the way in smooth gives about
    // 0.146 against 0.25.
    EXPECT_NEAR(curveGain(Curve::smooth, 0.25), 0.5 - 0.5 * std::cos(std::numbers::pi / 4), 1e-15);
}

TEST(AudioEdits, ReverseBlendsItsEdgesFromTheOriginal) {
    Buffer b = ramp(20, true);
    reverse(b, 4, 14, kSmallRate);
    // X = min(10 / 2, 3): frame 4 + i blends old 4 + i into reversed 13 - i, and frame
    // 13 - i blends old 13 - i into reversed 4 + i.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.left[i], static_cast<float>(i));
    for (int i = 0; i < 3; ++i) {
        const double x = edgeWeight((i + 1) / 4.0);
        // With i = 1, x is 0.5 and frame 5 becomes 5 x 0.5 + 12 x 0.5 = 8.5. Both edges need old
        // values from both ends of the range, so samples already overwritten by the reversal
        // cannot serve as input.
        EXPECT_FLOAT_EQ(b.left[4 + i], static_cast<float>((4 + i) * (1 - x) + (13 - i) * x)) << i;
        EXPECT_FLOAT_EQ(b.left[13 - i], static_cast<float>((13 - i) * (1 - x) + (4 + i) * x)) << i;
        EXPECT_FLOAT_EQ(b.right[4 + i], static_cast<float>((-4.5 - i) * (1 - x) + (-13.5 + i) * x)) << i;
    }
    for (int i = 7; i < 11; ++i) EXPECT_EQ(b.left[i], static_cast<float>(17 - i)) << i;
    for (int i = 14; i < 20; ++i) EXPECT_EQ(b.left[i], static_cast<float>(i));
}

TEST(AudioEdits, RemoveDCZeroesAConstantAndCentresAnOffsetSine) {
    Buffer flat = constant(1000, 0.3f, true);
    removeDC(flat, 48000.0);
    // Zero is required from the first frame on, so the filter may not show a settling phase when
    // the input starts at its offset.
    EXPECT_EQ(flat, constant(1000, 0.0f, true));

    Buffer b;
    const std::size_t frames = 48000;
    b.left.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        b.left[i] = static_cast<float>(0.5 + 0.25 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
    }
    removeDC(b, 48000.0);
    double mean = 0, power = 0;
    // Only the middle half second counts, away from both ends. It holds 220 whole cycles of 440
    // Hz, so the sine itself adds nothing to the mean and its RMS is the amplitude over the square
    // root of 2.
    for (std::size_t i = 12000; i < 36000; ++i) {
        mean += b.left[i];
        power += static_cast<double>(b.left[i]) * b.left[i];
    }
    mean /= 24000;
    const double rms = std::sqrt(power / 24000);
    EXPECT_NEAR(mean, 0.0, 0.005);
    EXPECT_NEAR(rms, 0.25 / std::sqrt(2.0), 0.01) << "the 440 Hz tone passes";
    EXPECT_TRUE(b.right.empty());
}

TEST(AudioEdits, ChannelsOfDifferentLengthsAreRefused) {
    Buffer b = constant(10, 1.0f);
    // An empty right channel means mono, but a non-empty one must match the left in length. The
    // range 0 to 10 fits the left channel only.
    b.right.assign(5, 1.0f);
    EXPECT_THROW(gain(b, 0, 10, 3.0, 48000.0), std::invalid_argument);
    EXPECT_THROW(erase(b, 0, 10, 48000.0), std::invalid_argument);
    EXPECT_THROW(removeDC(b, 48000.0), std::invalid_argument);
}
