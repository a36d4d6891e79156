#include "core/pitch/analysis/Segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quorl::pitch;

namespace {

// An analysis at 48 kHz and the usual 240-frame hop (5 ms frames); a note of 0 marks an
// unvoiced frame.
PitchAnalysis track(std::size_t frames, const std::function<double(std::size_t)>& noteOf) {
    PitchAnalysis a;
    a.sampleRate = 48000.0;
    a.hop = 240;
    for (std::size_t i = 0; i < frames; ++i) {
        const double note = noteOf(i);
        a.frames.push_back({float(note), note > 0 ? 0.9f : 0.0f, 0.1f, std::uint8_t(note > 0 ? 1 : 0)});
    }
    return a;
}

} // namespace

TEST(Segment, ASteadyNoteIsOneNoteWithoutDriftOrVibrato) {
    const auto notes = segment(track(100, [](std::size_t) { return 60.0; }));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, 0u);
    EXPECT_EQ(notes[0].end, 100u * 240);
    EXPECT_DOUBLE_EQ(notes[0].centre, 60.0);
    EXPECT_NEAR(notes[0].driftCents, 0.0, 1e-3);
    EXPECT_NEAR(notes[0].vibratoCents, 0.0, 1e-3);
    EXPECT_EQ(notes[0].vibratoHz, 0.0);
}

// 60 for 60 frames, a 6-frame (30 ms) glide, then 62: the boundary is the last frame whose
// smoothed pitch is not yet past the midpoint 61, and each centre is its middle's median.
TEST(Segment, AWholeToneWithAGlideSplitsAtTheMidpoint) {
    const auto notes = segment(track(130, [](std::size_t i) {
        if (i < 60) return 60.0;
        if (i < 66) return 60.0 + 2.0 * double(i - 59) / 7.0;
        return 62.0;
    }));
    ASSERT_EQ(notes.size(), 2u);
    // Frame 62 holds 60.857 (not past 61), frame 63 holds 61.143: the boundary is frame 62.
    EXPECT_EQ(notes[0].end, 62u * 240);
    EXPECT_EQ(notes[1].start, 62u * 240);
    EXPECT_EQ(notes[1].end, 130u * 240);
    EXPECT_DOUBLE_EQ(notes[0].centre, 60.0);
    EXPECT_DOUBLE_EQ(notes[1].centre, 62.0);
}

// The vibrato sets in after a steady 150 ms onset, as a singer's does: the reference is
// then a full window of the note. (A vibrato from the very first frame of a run is split at
// its swings, since the first reference spans only the first rising 40 ms.)
TEST(Segment, AVibratoOfFiftyCentsStaysOneNoteWithItsDepthAndRate) {
    const auto notes = segment(track(330, [](std::size_t i) {
        return i < 30 ? 64.0 : 64.0 + 0.5 * std::sin(2 * M_PI * 5.5 * double(i - 30) * 0.005);
    }));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].centre, 64.0, 0.1);  // the median of 4.9 vibrato cycles
    EXPECT_NEAR(notes[0].vibratoCents, 50.0, 8.0);
    EXPECT_NEAR(notes[0].vibratoHz, 5.5, 0.6);
    EXPECT_LT(notes[0].driftCents, 10.0);
}

struct GapCase {
    std::size_t gap;
    std::size_t notes;
};

class SegmentGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(SegmentGap, BridgesGapsUpToTwelveMilliseconds) {
    const auto [gap, count] = GetParam();
    const auto notes = segment(track(120 + gap, [gap](std::size_t i) { return i >= 60 && i < 60 + gap ? 0.0 : 60.0; }));
    EXPECT_EQ(notes.size(), count);
}

INSTANTIATE_TEST_SUITE_P(Gaps, SegmentGap,
                         ::testing::Values(GapCase{1, 1}, GapCase{2, 1}, GapCase{3, 2}, GapCase{20, 2}));

TEST(Segment, ASingleVoicedFrameIsANoteOneHopLong) {
    const auto notes = segment(track(50, [](std::size_t i) { return i == 20 ? 67.0 : 0.0; }));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].start, 20u * 240);
    EXPECT_EQ(notes[0].end, 21u * 240);
    EXPECT_DOUBLE_EQ(notes[0].centre, 67.0);
}

TEST(Segment, NoFramesNoNotes) {
    EXPECT_TRUE(segment(PitchAnalysis{}).empty());
    PitchAnalysis zeroHop = track(10, [](std::size_t) { return 60.0; });
    zeroHop.hop = 0;
    EXPECT_TRUE(segment(zeroHop).empty());
}
