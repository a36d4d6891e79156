#include "core/stretch/EstimateTempo.h"
#include "core/stretch/Onsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/core/stretch/Signals.h"

using namespace quorl::stretch;

namespace {

Source mono(const std::vector<float>& x) { return Source{x.data(), nullptr, x.size()}; }

// A click every `interval` seconds from `first`, the first click of each bar of
// `beatsPerBar` louder and lower (a kick under it), so the bar's start can be found.
std::vector<float> pulse(double interval, double seconds, double first, int beatsPerBar, double rate = 48000.0) {
    auto x = quorl::testing::clicks(interval, seconds, first, rate);
    int beat = 0;
    for (double t = first; t < seconds; t += interval, ++beat) {
        if (beat % beatsPerBar != 0) continue;
        const auto at = static_cast<std::size_t>(std::llround(t * rate));
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * rate) && at + i < x.size(); ++i) {
            x[at + i] += float(0.6 * std::exp(-double(i) / (0.02 * rate)) * std::sin(2 * M_PI * 60.0 * i / rate));
        }
    }
    return x;
}

} // namespace

TEST(OnsetStrength, HasOneValuePerHopAndAZeroFirstValue) {
    const auto x = quorl::testing::clicks(0.25, 1.0);
    std::vector<double> low;
    const auto envelope = onsetStrength(mono(x), 1000, 41000, &low, 512);
    EXPECT_EQ(envelope.size(), 40000u / 512 + 1);
    EXPECT_EQ(low.size(), envelope.size());
    EXPECT_EQ(envelope[0], 0.0);
    EXPECT_EQ(low[0], 0.0);
    EXPECT_TRUE(onsetStrength(mono(x), 5000, 5000, nullptr, 512).empty());
    EXPECT_TRUE(onsetStrength(mono(x), 48000, 96000, nullptr, 512).empty());
    EXPECT_TRUE(onsetStrength(Source{nullptr, nullptr, 48000}, 0, 48000, nullptr, 512).empty());
}

TEST(DetectOnsets, FindsEveryClickOfATrain) {
    const auto x = quorl::testing::clicks(0.3, 3.0, 0.1);
    const auto onsets = detectOnsets(mono(x), 0, x.size(), 48000.0);
    ASSERT_EQ(onsets.size(), 10u);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const double click = std::round((0.1 + 0.3 * double(i)) * 48000.0);
        // Refined to the 64-frame block where the energy rises.
        EXPECT_NEAR(double(onsets[i]), click, 64.0) << i;
    }
    EXPECT_TRUE(std::is_sorted(onsets.begin(), onsets.end()));
}

TEST(DetectOnsets, ClicksCloserThanTheMinimumGapGiveOneOnset) {
    std::vector<float> x(48000, 0.0f);
    const auto a = quorl::testing::clicks(0.04, 0.05, 0.0);  // two clicks
    std::copy(a.begin(), a.end(), x.begin() + 12000);
    const auto onsets = detectOnsets(mono(x), 0, x.size(), 48000.0);
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_NEAR(double(onsets[0]), 12000.0, 64.0);
}

TEST(DetectOnsets, ARangeThatStartsLoudHasItsStartFirst) {
    const auto x = quorl::testing::sine(440.0, 2.0);
    const auto onsets = detectOnsets(mono(x), 24000, 72000, 48000.0);
    ASSERT_FALSE(onsets.empty());
    EXPECT_EQ(onsets[0], 24000u);
}

TEST(DetectOnsets, SilenceAndBadRatesGiveNone) {
    const std::vector<float> silence(96000, 0.0f);
    EXPECT_TRUE(detectOnsets(mono(silence), 0, silence.size(), 48000.0).empty());
    const auto x = quorl::testing::clicks(0.3, 1.0);
    EXPECT_TRUE(detectOnsets(mono(x), 0, x.size(), 0.0).empty());
    EXPECT_TRUE(detectOnsets(mono(x), 0, x.size(), std::nan("")).empty());
}

struct TempoCase {
    double bpm;
    double seconds;
    int beatsPerBar;
};

class TempoOfAPulse : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoOfAPulse, FindsTheTempoConfidenceAndDownbeat) {
    const auto [bpm, seconds, beatsPerBar] = GetParam();
    const auto x = pulse(60.0 / bpm, seconds, 0.0, beatsPerBar);
    const TempoEstimate estimate = estimateTempo(mono(x), 0, x.size(), 48000.0, 0.0, beatsPerBar);
    EXPECT_NEAR(estimate.tempo, bpm, 0.011);
    EXPECT_GT(estimate.confidence, 0.9);
    // The first click is on the range start and opens a bar.
    EXPECT_LE(estimate.downbeat, 64u);
}

INSTANTIATE_TEST_SUITE_P(Pulses, TempoOfAPulse,
                         ::testing::Values(TempoCase{120.0, 8.0, 4}, TempoCase{100.0, 12.0, 4},
                                           TempoCase{90.0, 16.0, 3}, TempoCase{140.0, 40.0, 4}));

class TempoOfDrums : public ::testing::TestWithParam<double> {};

// Periods that are not whole envelope frames (123 per minute is 91.46 frames of 256): the
// doubled and quadrupled lags of the coarse search must not miss their beats and hand the
// choice to a wrong tempo (these read 82 and 200 when the lags were read exactly).
TEST_P(TempoOfDrums, FindsTheTempoOfADrumPattern) {
    const double bpm = GetParam();
    const auto x = quorl::testing::drums(bpm, 40.0);
    const TempoEstimate estimate = estimateTempo(mono(x), 0, x.size(), 48000.0, 0.0, 4);
    EXPECT_NEAR(estimate.tempo, bpm, 0.011);
    EXPECT_GT(estimate.confidence, 0.9);
}

INSTANTIATE_TEST_SUITE_P(Tempi, TempoOfDrums, ::testing::Values(123.0, 100.0, 87.0, 133.0));

TEST(EstimateTempo, TheDownbeatFollowsTheLowBand) {
    // Bars start on the third click of the range: the low band marks them.
    const double interval = 0.5;
    auto x = quorl::testing::clicks(interval, 8.0, 0.0);
    for (double t = 2 * interval; t < 8.0; t += 4 * interval) {
        const auto at = static_cast<std::size_t>(std::llround(t * 48000.0));
        for (std::size_t i = 0; i < 9600 && at + i < x.size(); ++i) {
            x[at + i] += float(0.6 * std::exp(-double(i) / 960.0) * std::sin(2 * M_PI * 60.0 * i / 48000.0));
        }
    }
    const TempoEstimate estimate = estimateTempo(mono(x), 0, x.size(), 48000.0, 0.0, 4);
    EXPECT_NEAR(estimate.tempo, 120.0, 0.011);
    EXPECT_NEAR(double(estimate.downbeat), 48000.0, 64.0);
}

TEST(EstimateTempo, ShortSilentOrEmptyRangesGiveZero) {
    const auto x = quorl::testing::clicks(0.25, 2.0);
    const auto isZero = [](const TempoEstimate& e) { return e.tempo == 0.0 && e.confidence == 0.0 && e.downbeat == 0; };
    EXPECT_TRUE(isZero(estimateTempo(mono(x), 0, 15000, 48000.0, 120.0, 4)));  // 59 envelope frames
    const std::vector<float> silence(480000, 0.0f);
    EXPECT_TRUE(isZero(estimateTempo(mono(silence), 0, silence.size(), 48000.0, 120.0, 4)));
    EXPECT_TRUE(isZero(estimateTempo(mono(x), 5000, 5000, 48000.0, 120.0, 4)));
    EXPECT_TRUE(isZero(estimateTempo(mono(x), 0, x.size(), -1.0, 120.0, 4)));
    EXPECT_TRUE(isZero(estimateTempo(Source{nullptr, nullptr, 0}, 0, 100, 48000.0, 120.0, 4)));
}

TEST(EstimateTempo, ThePreferredTempoDoesNotSteerTheEstimate) {
    const auto x = pulse(0.5, 8.0, 0.0, 4);
    const TempoEstimate a = estimateTempo(mono(x), 0, x.size(), 48000.0, 0.0, 4);
    const TempoEstimate b = estimateTempo(mono(x), 0, x.size(), 48000.0, 95.0, 4);
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.downbeat, b.downbeat);
}

// The aubio beat tracker on the same 44.1 kHz click train: the tempo of its median beat
// interval and ours agree within 2 % (its beats fall on 512-frame hops, 11.6 ms, 1.7 %
// of a beat at 90 per minute) once its metrical level is allowed for (on pure
// click trains it often locks onto every second or third click). Its "aubio tempo"
// summary is not used: it reports tempi far even from the beats it tracks.
TEST(EstimateTempoPeer, AubioTrackAgreesOnAPulse) {
    if (!quorl::testing::haveTool("aubiotrack")) GTEST_SKIP() << "the aubiotrack program is not installed";
    quorl::testing::TemporaryFolder folder;
    for (const double bpm : {90.0, 110.0, 120.0}) {
        const auto x = quorl::testing::clicks(60.0 / bpm, 20.0, 0.0, 44100.0);
        const auto file = folder.path() / "pulse.wav";
        ASSERT_TRUE(quorl::testing::writeWav16(file, x, nullptr, 44100));
        bool ok = false;
        const auto beats = quorl::testing::columnOf(quorl::testing::captureTool({"aubiotrack", "-i", file.string()}, ok), 0);
        ASSERT_TRUE(ok);
        ASSERT_GE(beats.size(), 8u);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
        const double theirs = 60.0 / intervals[intervals.size() / 2];
        const TempoEstimate ours = estimateTempo(mono(x), 0, x.size(), 44100.0, 0.0, 4);
        double level = 1.0;
        for (const double l : {1.0 / 3.0, 0.5, 2.0, 3.0}) {
            if (std::abs(std::log(ours.tempo * l / theirs)) < std::abs(std::log(ours.tempo * level / theirs))) level = l;
        }
        EXPECT_NEAR(ours.tempo * level / theirs, 1.0, 0.02) << bpm;
        EXPECT_NEAR(ours.tempo, bpm, 0.011);
    }
}
