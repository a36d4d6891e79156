/*
 * Checks how note edits become a curve of semitone offsets with one value per analysis frame, and
 * how that curve is read at a sample position. The tests build an artificial pitch track, apply
 * edits given in frame numbers and compare single frames with values worked out by hand. Edits are
 * stored in samples, so the helpers multiply by the hop of 240.
 */
#include "core/pitch/edit/EditCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace quorl::pitch;

namespace {

// 5 ms frames at 48 kHz: the slow line spans ±20 frames, glides and fades at least 3.
PitchAnalysis curveTrack(std::size_t frames, const std::function<double(std::size_t)>& noteOf) {
    PitchAnalysis a;
    a.sampleRate = 48000.0;
    a.hop = 240;
    for (std::size_t i = 0; i < frames; ++i) {
        const double note = noteOf(i);
        // A note of 0 marks the frame as unvoiced, which lets a test cut a gap into the track
        // through its note function.
        a.frames.push_back({float(note), 0.9f, 0.1f, std::uint8_t(note > 0 ? 1 : 0)});
    }
    return a;
}

// Eases from 0 to 1 with flat ends: 1/3 gives 7/27, about 0.26, and 1/2 gives exactly 0.5.
double smoothstep(double v) { return v * v * (3 - 2 * v); }

// Start and end are frame numbers, with the end exclusive, but `transition` is already in samples.
// The defaults are neutral, and the centre is fixed at 60.
NoteEdit edit(std::uint64_t startFrame, std::uint64_t endFrame, double shift, double straighten = 0.0,
              double vibrato = 1.0, std::uint64_t transition = 0) {
    return NoteEdit{startFrame * 240, endFrame * 240, 60.0, shift, straighten, vibrato, transition};
}

// A wobble of 0.4 semitones with a period of about 18 frames on a slow upward drift, so a track
// has both vibrato and a moving slow line.
const auto wavering = [](std::size_t i) { return 60.3 + 0.4 * std::sin(double(i) * 0.35) + 0.002 * double(i); };

} // namespace

TEST(EditCurve, ANeutralEditLeavesVoicedFramesUnchanged) {
    const auto curve = editCurve(curveTrack(100, wavering), {edit(10, 90, 0.0)});
    ASSERT_EQ(curve.size(), 100u);
    for (float v : curve) EXPECT_NEAR(v, 0.0f, 1e-5f);
}

TEST(EditCurve, AShiftGlidesInOverFifteenMillisecondsAndFadesOutBeforeUneditedAudio) {
    const auto curve = editCurve(curveTrack(100, [](std::size_t) { return 60.0; }), {edit(10, 60, 2.0)});
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(curve[i], 0.0f) << i;
    // The glide already moves in the edit's first frame: steps 1/3, 2/3 and 3/3 give about 0.52,
    // 1.48 and 2.
    EXPECT_FLOAT_EQ(curve[10], float(2.0 * smoothstep(1.0 / 3)));
    EXPECT_FLOAT_EQ(curve[11], float(2.0 * smoothstep(2.0 / 3)));
    for (std::size_t i = 12; i < 57; ++i) EXPECT_FLOAT_EQ(curve[i], 2.0f) << i;
    // The fade lies inside the edit and divides by 4, not 3, so that frame 60, the first unedited
    // one, is where it reaches zero. The values are 1.6875, 1 and 0.3125.
    EXPECT_FLOAT_EQ(curve[57], float(2.0 * smoothstep(3.0 / 4)));
    EXPECT_FLOAT_EQ(curve[58], float(2.0 * smoothstep(2.0 / 4)));
    EXPECT_FLOAT_EQ(curve[59], float(2.0 * smoothstep(1.0 / 4)));
    for (std::size_t i = 60; i < 100; ++i) EXPECT_EQ(curve[i], 0.0f) << i;
}

TEST(EditCurve, ATransitionOfATenthOfASecondGlidesOverTwentyFrames) {
    const auto curve = editCurve(curveTrack(100, [](std::size_t) { return 60.0; }), {edit(10, 100, 2.0, 0, 1, 4800)});
    // 4800 samples are 20 frames. Frame 19 is the tenth step, halfway, so the offset is 1; the
    // full shift is reached at the twentieth step, frame 29.
    EXPECT_FLOAT_EQ(curve[10 + 9], float(2.0 * smoothstep(10.0 / 20)));
    EXPECT_LT(curve[10 + 18], 2.0f);
    EXPECT_FLOAT_EQ(curve[10 + 19], 2.0f);
    EXPECT_FLOAT_EQ(curve[99], 2.0f);  // nothing follows the range: no fade
}

TEST(EditCurve, AdjacentEditsDoNotFadeBetweenThem) {
    const auto curve = editCurve(curveTrack(100, [](std::size_t) { return 60.0; }), {edit(10, 30, 2.0), edit(30, 60, 3.0)});
    EXPECT_FLOAT_EQ(curve[29], 2.0f);
    // The second glides from the first's value.
    EXPECT_FLOAT_EQ(curve[30], float(2.0 + smoothstep(1.0 / 3)));
    EXPECT_FLOAT_EQ(curve[40], 3.0f);
}

TEST(EditCurve, StraighteningFlattensTheSlowLineAndVibratoScalesTheRest) {
    const PitchAnalysis a = curveTrack(200, wavering);
    const auto flat = editCurve(a, {edit(0, 200, 1.0, 1.0, 0.0)});
    const auto kept = editCurve(a, {edit(0, 200, 1.0, 1.0, 1.0)});
    double spread = 0.0;
    // The first frames are left out because the glide is still running there.
    for (std::size_t i = 10; i < 190; ++i) {
        // Full straightening without vibrato puts each frame on centre plus shift, 60 + 1 = 61,
        // whatever the track did.
        EXPECT_NEAR(a.frames[i].note + flat[i], 61.0, 1e-4) << i;
        spread = std::max(spread, std::abs(a.frames[i].note + kept[i] - 61.0));
    }
    EXPECT_GT(spread, 0.3);  // the vibrato stays, around the moved centre
}

TEST(EditCurve, UnvoicedFramesTakeTheShift) {
    const auto curve = editCurve(curveTrack(100, [](std::size_t i) { return i >= 40 && i < 50 ? 0.0 : 60.0; }),
                                 {edit(0, 100, -1.5)});
    // Frame 45 lies in the unvoiced gap, where there is no note to straighten.
    EXPECT_FLOAT_EQ(curve[45], -1.5f);
}

TEST(EditCurve, EmptyAnalysesZeroHopsAndNonFiniteEdits) {
    EXPECT_TRUE(editCurve(PitchAnalysis{}, {edit(0, 10, 1.0)}).empty());
    PitchAnalysis zeroHop = curveTrack(20, [](std::size_t) { return 60.0; });
    zeroHop.hop = 0;
    // An unusable hop or shift still gives one zero per frame, so the curve keeps the length of
    // the track.
    EXPECT_EQ(editCurve(zeroHop, {edit(0, 10, 1.0)}), std::vector<float>(20, 0.0f));
    EXPECT_EQ(editCurve(curveTrack(20, [](std::size_t) { return 60.0; }), {edit(0, 10, std::nan(""))}),
              std::vector<float>(20, 0.0f));
}

TEST(CurveAt, InterpolatesBetweenFramesAndHoldsTheLastValue) {
    const auto curve = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.0f, 1.0f, 3.0f});
    const auto at = curveAt(curve, 240);
    EXPECT_EQ(at(120.0), 0.0);      // between two zeros
    EXPECT_DOUBLE_EQ(at(360.0), 0.5);
    // 540 / 240 = 2.25, a quarter of the way from 1 to 3, hence 1.5.
    EXPECT_DOUBLE_EQ(at(540.0), 1.5);
    EXPECT_DOUBLE_EQ(at(720.0), 3.0);    // the last frame
    EXPECT_DOUBLE_EQ(at(1e9), 3.0);      // past the end
    EXPECT_EQ(at(-500.0), 0.0);          // before the start reads frame 0
    // A null curve, an empty one and a hop of zero each read as no shift.
    EXPECT_EQ(curveAt(nullptr, 240)(100.0), 0.0);
    EXPECT_EQ(curveAt(std::make_shared<const std::vector<float>>(), 240)(100.0), 0.0);
    EXPECT_EQ(curveAt(curve, 0)(500.0), 0.0);
}

TEST(NoteEdit, ConvertsTheModelsPitchEditFieldByField) {
    // The values all differ, so two swapped fields would fail the test.
    const quorl::domain::PitchEdit model{100, 200, 61.5, 2.0, 0.25, 1.5, 480};
    const NoteEdit e = toNoteEdit(model);
    EXPECT_EQ(e.start, 100u);
    EXPECT_EQ(e.end, 200u);
    EXPECT_EQ(e.centre, 61.5);
    EXPECT_EQ(e.shift, 2.0);
    EXPECT_EQ(e.straighten, 0.25);
    EXPECT_EQ(e.vibrato, 1.5);
    EXPECT_EQ(e.transition, 480u);
}
