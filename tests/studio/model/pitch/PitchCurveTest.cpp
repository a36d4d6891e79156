#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "studio/model/pitch/PitchCurve.h"

using quorl::studio::PitchAnalysis;
using quorl::studio::PitchEdit;
namespace PitchCurve = quorl::studio::PitchCurve;

namespace {

PitchAnalysis steady(std::int64_t hop, std::size_t frames, float pitch) {
    PitchAnalysis a;
    a.hop = hop;
    a.notes.assign(frames, pitch);
    return a;
}

PitchEdit shiftBy(std::int64_t start, std::int64_t end, double shift, std::int64_t transition = 0) {
    return PitchEdit{start, end, 60.0, shift, 0.0, 1.0, transition};
}

void expectValues(const std::vector<float>& got, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << what << " frame " << i;
}

std::vector<double> padded(std::vector<double> head, std::size_t size) {
    head.resize(size, 0.0);
    return head;
}

TEST(PitchCurve, GlidesInOverGFramesAndFadesOutWhenTheNextFrameIsFree) {
    // Hop 256: G = round(2.8125) = 3 frames, D = round(18.75) = 19.
    const auto got = PitchCurve::shifts(steady(256, 20, 60.0f), {shiftBy(512, 2560, 2)});
    expectValues(got, padded({0, 0, 0.518519, 1.481481, 2, 2, 2, 1.6875, 1, 0.3125}, 20), "one edit");
}

TEST(PitchCurve, EmptyAndDegenerateInputs) {
    EXPECT_TRUE(PitchCurve::shifts(steady(256, 0, 60.0f), {shiftBy(0, 2560, 2)}).empty());
    struct Case { const char* what; std::int64_t hop; std::vector<PitchEdit> edits; };
    const Case cases[] = {
        {"hop 0", 0, {shiftBy(512, 2560, 2)}},
        {"negative hop", -256, {shiftBy(512, 2560, 2)}},
        {"no edits", 256, {}},
        {"ends at its start", 256, {shiftBy(2560, 2560, 2)}},
        {"ends before its start", 256, {shiftBy(2560, 1000, 2)}},
        {"starts past the analysis", 256, {shiftBy(20 * 256, 30 * 256, 2)}},
    };
    for (const Case& c : cases) {
        PitchAnalysis a = steady(c.hop, 20, 60.0f);
        expectValues(PitchCurve::shifts(a, c.edits), std::vector<double>(20, 0.0), c.what);
    }
}

TEST(PitchCurve, AnEditEndingOnAFrameBoundaryCoversUpToTheFrameBefore) {
    const auto onBoundary = PitchCurve::shifts(steady(256, 20, 60.0f), {shiftBy(512, 2560, 2)});
    const auto oneLater = PitchCurve::shifts(steady(256, 20, 60.0f), {shiftBy(512, 2561, 2)});
    EXPECT_EQ(onBoundary[10], 0.0f);
    // One sample more covers frame 10, which the fade now ends on.
    EXPECT_NEAR(oneLater[10], 0.3125, 1e-6);
    EXPECT_NEAR(oneLater[7], 2.0, 1e-6);
}

TEST(PitchCurve, LaterEditsDecideTheBaseAndEachThenGlides) {
    const auto got = PitchCurve::shifts(steady(256, 20, 60.0f), {shiftBy(512, 2560, 2), shiftBy(1024, 2048, 5)});
    // Frames 4-7 take the later edit's 5; the first edit glides toward that base and fades out
    // after frame 9; the second glides in from the first's 2 and does not fade (frame 8 is
    // covered).
    expectValues(got, padded({0, 0, 0.518519, 1.481481, 2.777778, 4.222222, 5, 4.21875, 1, 0.3125}, 20), "overlap");
}

TEST(PitchCurve, DriftIsTheMeanOverNineteenFramesEachSideWithinTheSpan) {
    PitchAnalysis a;
    a.hop = 256;
    for (int f = 0; f < 100; ++f) a.notes.push_back(float(60.0 + 0.01 * f));
    // Keep the drift, drop the vibrato: the shift is the drift mean minus the pitch. Frame 55's
    // window is frames 36-59 (the span ends at 60): mean index 47.5.
    const auto got = PitchCurve::shifts(a, {PitchEdit{0, 60 * 256, 60.0, 0.0, 0.0, 0.0, 0}});
    EXPECT_NEAR(got[55], (47.5 - 55) * 0.01, 1e-5);
    // Straighten 1 and vibrato 0 flatten every voiced frame to centre + shift.
    const auto flat = PitchCurve::shifts(a, {PitchEdit{0, 100 * 256, 61.0, 1.0, 1.0, 0.0, 0}});
    EXPECT_NEAR(a.notes[50] + flat[50], 62.0, 1e-5);
}

TEST(PitchCurve, UnvoicedFramesTakeTheShiftAndLongTransitionsLengthenTheGlide) {
    PitchAnalysis a = steady(256, 40, 60.0f);
    a.notes[6] = -1.0f;
    a.notes[7] = std::nanf("");
    const auto got = PitchCurve::shifts(a, {PitchEdit{0, 40 * 256, 60.0, 3.0, 1.0, 0.0, 4800}});
    EXPECT_NEAR(got[30], 3.0, 1e-6);
    // A 100 ms glide at hop 256 lasts round(4800 / 256) = 19 frames: frame 18 reaches the note.
    EXPECT_LT(got[17], 3.0f);
    EXPECT_NEAR(got[18], 3.0, 1e-6);
    // Unvoiced frames inside the glide are blended like the rest.
    EXPECT_GT(got[6], 0.0f);
    EXPECT_LT(got[6], 3.0f);
    EXPECT_TRUE(std::isfinite(got[7]));
}

TEST(PitchCurve, LargeHopsRaiseTheWindowsToOneFrame) {
    // Hop 20000: D and G both round to 0 and are raised to 1.
    const auto got = PitchCurve::shifts(steady(20000, 6, 60.0f), {shiftBy(20000, 80000, 4)});
    // Glide over 1 frame reaches the value at once; fade over frame 3 by s(1/2) = 0.5.
    expectValues(got, {0, 4, 4, 2, 0, 0}, "hop 20000");
}

TEST(PitchCurve, AnEditReachingBeforeFrameZeroIsReadFromFrameZero) {
    const auto got = PitchCurve::shifts(steady(256, 10, 60.0f), {shiftBy(-1024, 1024, 2)});
    ASSERT_EQ(got.size(), 10u);
    // Frames 0-3 from a glide that starts at frame 0, then the fade over frames 1-3.
    expectValues(got, padded({0.518519, 1.481481 * 0.84375, 2 * 0.5, 2 * 0.15625}, 10), "before frame 0");
}

} // namespace
