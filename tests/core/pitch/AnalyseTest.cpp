#include "core/pitch/analysis/Analyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "tests/core/pitch/AnalysisSupport.h"
#include "tests/core/stretch/Signals.h"

using namespace quorl::pitch;
using quorl::pitch::test::analyseOf;
using quorl::pitch::test::rate;

namespace {

double noteOf(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// The median note of the voiced frames in the middle of the track, and their share.
struct Summary {
    double median = 0.0;
    double voicedShare = 0.0;
    double clarity = 0.0;
};

Summary summarise(const PitchAnalysis& a) {
    std::vector<double> notes, clarity;
    const std::size_t from = a.frames.size() / 10, to = a.frames.size() - a.frames.size() / 10;
    for (std::size_t i = from; i < to; ++i) {
        if (a.frames[i].voiced) notes.push_back(a.frames[i].note);
        clarity.push_back(a.frames[i].clarity);
    }
    Summary s;
    if (notes.empty()) return s;
    std::sort(notes.begin(), notes.end());
    std::sort(clarity.begin(), clarity.end());
    s.median = notes[notes.size() / 2];
    s.voicedShare = double(notes.size()) / double(to - from);
    s.clarity = clarity[clarity.size() / 2];
    return s;
}

} // namespace

class AnalyseSine : public ::testing::TestWithParam<double> {};

// Sines across the range, several of whose refined octave lags come out a hair under an
// exact ratio of 2: none may be reported an octave low.
TEST_P(AnalyseSine, GivesTheNoteOfTheSineNotAnOctave) {
    const double hz = GetParam();
    const PitchAnalysis a = analyseOf(quorl::testing::sine(hz, 1.0));
    EXPECT_EQ(a.hop, 240u);
    EXPECT_EQ(a.frames.size(), 48000u / 240 + 1);
    const Summary s = summarise(a);
    EXPECT_GT(s.voicedShare, 0.99);
    EXPECT_NEAR(s.median, noteOf(hz), 0.02);
    EXPECT_GT(s.clarity, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, AnalyseSine,
                         ::testing::Values(440.0, 220.0, 110.0, 150.0, 196.0, 261.63, 330.0, 523.25, 987.77));

TEST(Analyse, ASungToneWithHarmonicsGivesOneSteadyNote) {
    const auto x = quorl::testing::tone([](double) { return 57.0; }, 0.6, 8);
    const PitchAnalysis a = analyseOf(x);
    EXPECT_NEAR(summarise(a).median, 57.0, 0.02);
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_NEAR(a.notes[0].centre, 57.0, 0.02);
}

TEST(Analyse, SilenceIsUnvoicedWithLevelZeroAndNoNotes) {
    const std::vector<float> x(24000, 0.0f);
    const PitchAnalysis a = analyseOf(x);
    ASSERT_EQ(a.frames.size(), 101u);
    for (const PitchFrame& f : a.frames) {
        EXPECT_FALSE(f.voiced);
        EXPECT_EQ(f.level, 0.0f);
        EXPECT_EQ(f.clarity, 0.0f);
        EXPECT_EQ(f.note, 0.0f);
    }
    EXPECT_TRUE(a.notes.empty());
}

TEST(Analyse, APeriodBeyondTheLongestLagIsUnvoiced) {
    const PitchAnalysis a = analyseOf(quorl::testing::sine(50.0, 0.5));
    for (std::size_t i = 10; i + 10 < a.frames.size(); ++i) EXPECT_FALSE(a.frames[i].voiced) << i;
}

TEST(Analyse, EmptyInputsAndBadRatesGiveNoFrames) {
    const auto x = quorl::testing::sine(440.0, 0.1);
    EXPECT_TRUE(analyse(x.data(), 0, rate, {}, nullptr).frames.empty());
    EXPECT_TRUE(analyse(nullptr, 100, rate, {}, nullptr).frames.empty());
    EXPECT_TRUE(analyse(x.data(), x.size(), std::nan(""), {}, nullptr).frames.empty());
    EXPECT_TRUE(analyse(x.data(), x.size(), 0.0, {}, nullptr).frames.empty());
    EXPECT_TRUE(analyse(x.data(), x.size(), rate, {60.0, 1200.0, std::nan("")}, nullptr).frames.empty());
}

TEST(Analyse, ACancelledAnalysisKeepsTheFramesDone) {
    const auto x = quorl::testing::sine(440.0, 1.0);
    std::atomic<bool> cancel{true};
    const PitchAnalysis a = analyse(x.data(), x.size(), rate, {}, &cancel);
    EXPECT_TRUE(a.frames.empty());
    EXPECT_EQ(a.hop, 240u);
}

// A glide from 60 to 64 over 0.4 s: the aligned track follows it within a few cents.
TEST(Analyse, FollowsAGlideInTime) {
    const auto x = quorl::testing::tone([](double t) { return 60.0 + 4.0 * std::clamp((t - 0.3) / 0.4, 0.0, 1.0); },
                                        1.0, 4);
    const PitchAnalysis a = analyseOf(x);
    for (const double t : {0.2, 0.4, 0.5, 0.6, 0.8}) {
        const auto& f = a.frames[static_cast<std::size_t>(t * rate / 240)];
        ASSERT_TRUE(f.voiced) << t;
        EXPECT_NEAR(f.note, 60.0 + 4.0 * std::clamp((t - 0.3) / 0.4, 0.0, 1.0), 0.05) << t;
    }
}

TEST(PitchAnalysis, NoteAtInterpolatesBetweenVoicedFrames) {
    PitchAnalysis a;
    a.sampleRate = rate;
    a.hop = 240;
    a.frames = {{60.0f, 1.0f, 0.1f, 1}, {61.0f, 1.0f, 0.1f, 1}, {0.0f, 0.0f, 0.0f, 0}, {62.0f, 1.0f, 0.1f, 1}};
    double note = 0.0;
    ASSERT_TRUE(a.noteAt(120.0, note));
    EXPECT_DOUBLE_EQ(note, 60.5);
    ASSERT_TRUE(a.noteAt(300.0, note));  // the next frame is unvoiced: its own note
    EXPECT_DOUBLE_EQ(note, 61.0);
    ASSERT_TRUE(a.noteAt(3 * 240.0 + 100.0, note));  // the last frame
    EXPECT_DOUBLE_EQ(note, 62.0);
    EXPECT_FALSE(a.noteAt(500.0, note));   // unvoiced
    EXPECT_FALSE(a.noteAt(-1.0, note));
    EXPECT_FALSE(a.noteAt(4 * 240.0, note));  // past the last frame
    EXPECT_FALSE(a.noteAt(std::nan(""), note));
    a.hop = 0;
    EXPECT_FALSE(a.noteAt(120.0, note));
}

// aubiopitch with its yin and yinfft methods on the same files, in MIDI note units, over
// the same middle 80 % of each file: the medians of the voiced frames agree with ours
// within a quarter of a semitone (its yin refines lags coarsely: 220 Hz reads 18 cents
// sharp), and ours is the one within 2 cents of the true note.
TEST(AnalysePeer, AubiopitchAgreesOnSinesAndVibrato) {
    if (!quorl::testing::haveTool("aubiopitch")) GTEST_SKIP() << "the aubiopitch program is not installed";
    quorl::testing::TemporaryFolder folder;
    struct Signal {
        std::vector<float> samples;
        double note;
    };
    // The vibrato runs 11 whole cycles over the 2 s file, so its median is its centre.
    const std::vector<Signal> signals = {
        {quorl::testing::sine(220.0, 1.0), 57.0},
        {quorl::testing::sine(440.0, 1.0), 69.0},
        {quorl::testing::tone([](double t) { return 64.0 + 0.5 * std::sin(2 * M_PI * 5.5 * t); }, 2.0, 1), 64.0}};
    for (std::size_t k = 0; k < signals.size(); ++k) {
        const auto& x = signals[k].samples;
        const double seconds = double(x.size()) / rate;
        const auto file = folder.path() / ("signal" + std::to_string(k) + ".wav");
        ASSERT_TRUE(quorl::testing::writeWav16(file, x, nullptr, 48000));
        const double ours = summarise(analyseOf(x)).median;
        EXPECT_NEAR(ours, signals[k].note, 0.02) << k;
        for (const char* method : {"yin", "yinfft"}) {
            bool ok = false;
            const auto text =
                quorl::testing::captureTool({"aubiopitch", "-i", file.string(), "-p", method, "-u", "midi"}, ok);
            ASSERT_TRUE(ok) << method;
            const auto times = quorl::testing::columnOf(text, 0);
            const auto values = quorl::testing::columnOf(text, 1);
            std::vector<double> notes;
            for (std::size_t i = 0; i < std::min(times.size(), values.size()); ++i) {
                if (values[i] > 0.0 && times[i] >= 0.1 * seconds && times[i] < 0.9 * seconds) notes.push_back(values[i]);
            }
            ASSERT_GT(notes.size(), 20u) << method;
            std::sort(notes.begin(), notes.end());
            EXPECT_NEAR(notes[notes.size() / 2], ours, 0.25) << method << " on signal " << k;
        }
    }
}
