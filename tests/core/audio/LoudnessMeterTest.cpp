#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/audio/LoudnessMeter.h"
#include "core/media/writers/AudioFileWriter.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/ExportTool.h"

namespace {

using quorl::audio::LoudnessMeter;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// A sine of `amplitude` at `hz` on the chosen channels, `frames` long.
Stereo sine(double hz, double amplitude, std::size_t frames, bool left, bool right, double phase = 0.0) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0 + phase));
        if (left) s.left[i] = v;
        if (right) s.right[i] = v;
    }
    return s;
}

void append(Stereo& to, const Stereo& part) {
    to.left.insert(to.left.end(), part.left.begin(), part.left.end());
    to.right.insert(to.right.end(), part.right.begin(), part.right.end());
}

// Fed in uneven pieces, so sub-blocks and the peak history cross every call boundary.
LoudnessMeter measured(const Stereo& s) {
    LoudnessMeter meter;
    std::size_t at = 0;
    std::uint32_t piece = 1;
    while (at < s.left.size()) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, s.left.size() - at));
        meter.add(s.left.data() + at, s.right.data() + at, n);
        at += n;
        piece = piece * 3 % 2039 + 1;
    }
    return meter;
}

TEST(LoudnessMeter, SilenceAndShortSignalsHaveNoLoudness) {
    const double inf = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(LoudnessMeter{}.integratedLufs(), inf);
    EXPECT_EQ(LoudnessMeter{}.truePeakDb(), inf);
    const Stereo silence{std::vector<float>(96000), std::vector<float>(96000)};
    EXPECT_EQ(measured(silence).integratedLufs(), inf);
    EXPECT_EQ(measured(silence).truePeakDb(), inf);
    // One frame short of four sub-blocks: loud, but not yet measurable.
    const LoudnessMeter shortTone = measured(sine(997, 0.5, 19199, true, true));
    EXPECT_EQ(shortTone.integratedLufs(), inf);
    EXPECT_NEAR(shortTone.truePeakDb(), 20 * std::log10(0.5), 0.05);
    EXPECT_TRUE(std::isfinite(measured(sine(997, 0.5, 19200, true, true)).integratedLufs()));
}

TEST(LoudnessMeter, ReferenceToneReadsMinus23OnOneChannel) {
    const LoudnessMeter meter = measured(sine(997, 0.1, 48000 * 5, true, false));
    EXPECT_NEAR(meter.integratedLufs(), -23.0, 0.05);
    EXPECT_NEAR(meter.truePeakDb(), -20.0, 0.05);
}

TEST(LoudnessMeter, PeaksBetweenSamplesRaiseTheTruePeak) {
    // A quarter-rate tone at 45 degrees: every sample sits at 0.707 of the tone's peak.
    const LoudnessMeter meter = measured(sine(12000, 1.0, 48000, true, true, std::numbers::pi / 4));
    EXPECT_GT(meter.truePeakDb(), -1.0);  // the sample peak alone reads -3.01
}

TEST(LoudnessMeter, BlocksBelowTheAbsoluteGateNeverCount) {
    // The loud part sets the relative threshold near -72, below the absolute gate; the quiet
    // part at about -71 passes the relative threshold but must stay out.
    Stereo s = sine(997, 0.1 * std::pow(10.0, -39.0 / 20.0), 48000 * 4, true, false);
    const double loud = measured(s).integratedLufs();
    ASSERT_NEAR(loud, -62.0, 0.1);
    append(s, sine(997, 0.1 * std::pow(10.0, -48.0 / 20.0), 48000 * 20, true, false));
    // Only the blocks across the step count beside the loud ones (counting the quiet
    // part would read about -67.7).
    EXPECT_NEAR(measured(s).integratedLufs(), loud, 0.3);
}

TEST(LoudnessMeter, AgreesWithFfmpegOnStereoMaterial) {
    // Stereo noise and tones with a quiet stretch and a burst, written as 32-bit float WAV.
    quorl::testing::TempFolder folder;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.08f);
    Stereo s = sine(220, 0.3, 48000 * 3, true, false);
    for (std::size_t i = 0; i < s.left.size(); ++i) s.right[i] = noise(random);
    append(s, sine(3000, 0.02, 48000 * 2, true, true));
    Stereo burst = sine(5000, 0.7, 48000, true, true, 1.0);
    for (std::size_t i = 0; i < burst.left.size(); ++i) burst.right[i] *= 0.5f;
    append(s, burst);

    const auto path = folder / "material.wav";
    quorl::media::AudioFileWriter writer;
    ASSERT_TRUE(writer.open(path, {quorl::media::AudioFileType::wav, 32, 48000.0, 256}, 48000.0));
    ASSERT_TRUE(writer.write(s.left.data(), s.right.data(), static_cast<std::uint32_t>(s.left.size())));
    ASSERT_TRUE(writer.close());

    const auto outside = quorl::testing::ebur128(path);
    ASSERT_TRUE(outside.has_value()) << "ffmpeg could not measure " << path;
    const LoudnessMeter meter = measured(s);
    EXPECT_NEAR(meter.integratedLufs(), outside->lufs, 0.1);
    EXPECT_NEAR(meter.truePeakDb(), outside->truePeakDb, 0.3);
}

} // namespace
