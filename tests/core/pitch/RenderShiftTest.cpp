/*
 * Checks the marking of pitch cycles and the pitch-shifted render on generated tones, noise and
 * silence. A signal is analysed first; that analysis and a function from source frame to semitones
 * then go to renderShift. The output is compared with the source sample by sample, or analysed
 * again to read the pitch it now has. The closing test joins the steps: segmented notes, an edit,
 * its curve and the render.
 */
#include "core/pitch/analysis/Analyse.h"
#include "core/pitch/edit/EditCurve.h"
#include "core/pitch/edit/MarkCycles.h"
#include "core/pitch/edit/RenderShift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "tests/core/pitch/AnalysisSupport.h"
#include "tests/core/stretch/Measure.h"
#include "tests/core/stretch/Signals.h"

using namespace quorl::pitch;
using quorl::pitch::test::analyseOf;
using quorl::pitch::test::rate;
using quorl::stretch::Source;

namespace {

// Reads one pitch for a whole signal: the median of the voiced frames in the middle three fifths.
// With 100 frames these are frames 20 to 79, so the onset and the tail cannot pull the result. An
// even count gives the upper of the two middle values.
double medianNote(const PitchAnalysis& a) {
    std::vector<double> notes;
    for (std::size_t i = a.frames.size() / 5; i < a.frames.size() * 4 / 5; ++i) {
        if (a.frames[i].voiced) notes.push_back(a.frames[i].note);
    }
    // Without a voiced frame there is no element to index; 0.0 lies far from the pitches expected
    // here, so the comparison fails instead of reading past the end.
    if (notes.empty()) return 0.0;
    std::sort(notes.begin(), notes.end());
    return notes[notes.size() / 2];
}

// A shift that ignores the frame it is asked about, so the whole render moves by the same amount.
std::function<double(double)> constant(double semitones) {
    return [semitones](double) { return semitones; };
}

} // namespace

TEST(MarkCycles, MarksEveryPeriodOfAVoicedToneAndRunsPastTheEnd) {
    const auto x = quorl::testing::sine(200.0, 0.5);
    const PitchAnalysis a = analyseOf(x);
    const auto marks = markCycles(x.data(), x.size(), a, 0);
    ASSERT_GT(marks.size(), 50u);
    for (std::size_t i = 1; i < marks.size(); ++i) ASSERT_GT(marks[i].position, marks[i - 1].position);
    // The marks run at least one 240-frame period past the last sample, so the end of the audio
    // still has a mark on either side.
    EXPECT_GE(marks.back().position, std::int64_t(x.size()) + 240);
    // Voiced marks in the middle sit one 240-frame period apart.
    int voiced = 0;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        // Both marks of a pair must be voiced, since a step to or from an unvoiced mark need not
        // be a period. Between frames 4800 and 19200 there is room for about 60 periods of 240
        // frames, which is why more than 50 are expected below.
        if (marks[i].voiced && marks[i - 1].voiced && marks[i].position > 4800 && marks[i].position < 19200) {
            EXPECT_NEAR(double(marks[i].position - marks[i - 1].position), 240.0, 1.0);
            ++voiced;
        }
    }
    EXPECT_GT(voiced, 50);
    EXPECT_TRUE(markCycles(x.data(), 0, a, 0).empty());
}

TEST(MarkCycles, UnvoicedAudioIsMarkedEveryFiveMilliseconds) {
    const std::vector<float> silence(4800, 0.0f);
    const auto marks = markCycles(silence.data(), silence.size(), analyseOf(silence), 0);
    ASSERT_EQ(marks.size(), 22u);  // 0, 240, …, 5040 (the first at or past count + 240)
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].position, std::int64_t(240 * i));
        EXPECT_EQ(marks[i].voiced, 0);
    }
}

// With a zero shift synthesis snaps onto the marks and reads whole samples, and the
// raised-cosine halves between two marks add up to one.
TEST(RenderShift, AZeroShiftReproducesTheSource) {
    // The pitch swings 0.3 semitones around 57 five times a second, so the periods differ in
    // length and the marks are not evenly spaced.
    const auto left = quorl::testing::tone([](double t) { return 57.0 + 0.3 * std::sin(2 * M_PI * 5 * t); }, 0.5, 6);
    std::vector<float> right(left.size());
    // The right channel is half the left and is not analysed itself: the render has to apply the
    // one analysis to both channels.
    for (std::size_t i = 0; i < left.size(); ++i) right[i] = 0.5f * left[i];
    const PitchAnalysis a = analyseOf(left);
    const auto out = renderShift(Source{left.data(), right.data(), left.size()}, a, constant(0.0), nullptr, 0);
    ASSERT_EQ(out.left.size(), left.size());
    ASSERT_EQ(out.right.size(), left.size());
    double worst = 0.0;
    // The first and last 2400 frames are left out. Adding to i, rather than subtracting from the
    // unsigned size, keeps the bound from wrapping around on a short signal.
    for (std::size_t i = 2400; i + 2400 < left.size(); ++i) {
        worst = std::max<double>(worst, std::abs(out.left[i] - left[i]));
        worst = std::max<double>(worst, std::abs(out.right[i] - right[i]));
    }
    EXPECT_LT(worst, 1e-4);
}

struct OctaveCase {
    double semitones;
};

class RenderShiftOctave : public ::testing::TestWithParam<double> {};

// The output is analysed afresh, so the test measures the pitch that sounds and not the shift that
// was asked for: 12 semitones up from 57 must read 69, and 3 down must read 54. A source without a
// right channel gives an empty right output.
TEST_P(RenderShiftOctave, MovesTheAnalysedPitchBySemitones) {
    const double semitones = GetParam();
    const auto x = quorl::testing::tone([](double) { return 57.0; }, 0.6, 6);
    const PitchAnalysis a = analyseOf(x);
    const auto out = renderShift(Source{x.data(), nullptr, x.size()}, a, constant(semitones), nullptr, 0);
    ASSERT_EQ(out.left.size(), x.size());
    EXPECT_TRUE(out.right.empty());
    EXPECT_NEAR(medianNote(analyseOf(out.left)), 57.0 + semitones, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Shifts, RenderShiftOctave, ::testing::Values(12.0, -12.0, 2.0, -3.0));

// The shift function reads absolute source frames: a view starting at `offset` with a
// curve that shifts only from that frame on is shifted throughout.
TEST(RenderShift, TheShiftFunctionReadsAbsoluteFrames) {
    const auto x = quorl::testing::tone([](double) { return 60.0; }, 1.0, 6);
    const PitchAnalysis a = analyseOf(x);
    // Half of the one-second tone. The analysis still covers the whole tone, and the last argument
    // says where the view begins in it. Were the shift function given frames counted from the
    // view, it would see 0 to 23999, answer 0.0 throughout, and the median would stay at 60
    // instead of 62.
    const std::uint64_t offset = 24000;
    const auto out = renderShift(Source{x.data() + offset, nullptr, x.size() - offset}, a,
                                 [offset](double frame) { return frame >= double(offset) ? 2.0 : 0.0; }, nullptr,
                                 offset);
    EXPECT_NEAR(medianNote(analyseOf(out.left)), 62.0, 0.1);
}

TEST(RenderShift, UnvoicedAudioIsCopiedThrough) {
    // The fixed seed gives the same noise in each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> x(24000);
    for (float& v : x) v = noise(random);
    const PitchAnalysis a = analyseOf(x);
    const auto out = renderShift(Source{x.data(), nullptr, x.size()}, a, constant(5.0), nullptr, 0);
    // Unvoiced grains are read at the synthesis position on the 5 ms grid: the windows add
    // to one, whatever the shift.
    double worst = 0.0;
    for (std::size_t i = 480; i + 480 < x.size(); ++i) {
        // Noise can be taken for voiced by chance, and such stretches are shifted. A sample counts
        // only if its own analysis frame and those two before and two after are unvoiced: sample
        // 2400 looks at frames 10, 12 and 8. Both neighbours are clamped to the frames that exist.
        if (!a.frames[i / 240].voiced && !a.frames[std::min(i / 240 + 2, a.frames.size() - 1)].voiced &&
            !a.frames[i / 240 > 2 ? i / 240 - 2 : 0].voiced) {
            worst = std::max<double>(worst, std::abs(out.left[i] - x[i]));
        }
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(RenderShift, NonFiniteShiftsCountAsZeroAndEmptyViewsGiveNothing) {
    const auto x = quorl::testing::tone([](double) { return 60.0; }, 0.3, 4);
    const PitchAnalysis a = analyseOf(x);
    const auto nan = renderShift(Source{x.data(), nullptr, x.size()}, a, constant(std::nan("")), nullptr, 0);
    const auto zero = renderShift(Source{x.data(), nullptr, x.size()}, a, constant(0.0), nullptr, 0);
    // The samples must match exactly. A NaN that reached the output would fail here too, since NaN
    // is not equal to itself.
    EXPECT_EQ(nan.left, zero.left);
    const auto empty = renderShift(Source{x.data(), nullptr, 0}, a, constant(1.0), nullptr, 0);
    EXPECT_TRUE(empty.left.empty());
}

TEST(RenderShift, ACancelledRenderKeepsItsLength) {
    const auto x = quorl::testing::tone([](double) { return 60.0; }, 0.3, 4);
    // Set before the render begins, so no audio is produced; the caller still gets both channels
    // at full length, the left filled with zeros.
    std::atomic<bool> cancel{true};
    const auto out = renderShift(Source{x.data(), x.data(), x.size()}, analyseOf(x), constant(1.0), &cancel, 0);
    EXPECT_EQ(out.left, std::vector<float>(x.size(), 0.0f));
    EXPECT_EQ(out.right.size(), x.size());
}

// The whole path a warped clip takes: analysis, an edit moving a note up a tone, its curve,
// and the render; the moved note sounds a tone higher and the rest stays.
TEST(RenderShift, AnEditedNoteIsRenderedAtItsNewPitch) {
    const auto x = quorl::testing::tone([](double t) { return t < 0.5 ? 60.0 : 64.0; }, 1.0, 6);
    const PitchAnalysis a = analyseOf(x);
    // The edit below takes its bounds and centre from the second note, so the test stops here if
    // the analysis did not split the tone in two.
    ASSERT_EQ(a.notes.size(), 2u);
    const PitchNote& second = a.notes[1];
    const auto curve = std::make_shared<const std::vector<float>>(
        editCurve(a, {NoteEdit{second.start, second.end, second.centre, 2.0, 0.0, 1.0, 0}}));
    const auto out = renderShift(Source{x.data(), nullptr, x.size()}, a, curveAt(curve, a.hop), nullptr, 0);
    const PitchAnalysis after = analyseOf(out.left);
    double note = 0.0;
    // A quarter and three quarters of a second lie in the middle of the two notes, far from the
    // change at half a second. The first keeps 60; the second moves from 64 to 66.
    ASSERT_TRUE(after.noteAt(0.25 * rate, note));
    EXPECT_NEAR(note, 60.0, 0.1);
    ASSERT_TRUE(after.noteAt(0.75 * rate, note));
    EXPECT_NEAR(note, 66.0, 0.1);
}
