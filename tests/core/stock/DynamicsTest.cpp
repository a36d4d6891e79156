/*
 * Checks the compressor and limiter by feeding them synthetic signals and comparing the settled
 * output, the reported latency and the meter feed with values worked out by hand. Most tests build
 * a fresh device, set its parameters by key and push a signal through the shared block loop, which
 * hands back the processed left channel. Parameters go in before the audio, and the meter feed is
 * read after it, since it reflects what was last processed. The last test makes both devices
 * through the catalog instead and looks at their presets and parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/stock/Catalog.h"
#include "core/stock/Compressor.h"
#include "core/stock/Limiter.h"

namespace quorl::stock {
namespace {

// An unknown key ends only this helper, because ASSERT_NE returns from the function it stands in.
// The calling test is marked failed but carries on with the parameter unset.
void setDynamicsKey(Device& device, const char* key, double plain) {
    const Parameter* row = device.parameter(key);
    ASSERT_NE(row, nullptr) << key;
    device.setPlain(row->index, plain);
}

// Runs `frames` frames of `signal(i)` through the device in blocks of `block`, both channels
// alike, and returns the left output.
template <typename Signal>
std::vector<float> run(Device& device, std::size_t frames, Signal signal, std::uint32_t block = 128) {
    std::vector<float> out(frames);
    std::vector<float> left(block), right(block);
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block may be shorter: 2000 frames in blocks of 128 make 15 full blocks and one
        // of 80.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
        for (std::uint32_t i = 0; i < n; ++i) left[i] = right[i] = signal(at + i);
        // Processing is in place, so after this call the buffers hold output. They are refilled
        // from the absolute frame number each time, which keeps the signal continuous across block
        // edges.
        device.process({}, left.data(), right.data(), n);
        std::copy(left.begin(), left.begin() + n, out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

// Amplitude decibels, so the divisor is 20: -13.5 dB gives about 0.2113.
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

TEST(Compressor, SettlesAtTheStaticGainChangeForASteadyFullScaleInput) {
    struct Case {
        int character;
        bool autoMakeup;
        double gainChangeDb;  // worked from the static curve for a constant input of 1
        double makeupDb;
    };
    // Clean and Opto (knee 10 dB) see 0 dBFS: -18 + 18/4 = -13.5 dB. Glue measures RMS over both
    // channels, sqrt(2) for a constant 1: x = 3.0103 dB, g = (1/4 - 1)(x + 18) = -15.758 dB.
    // Punch reads its own output: its steady state G = (R - 1) T / R = -13.5 dB.
    const Case cases[] = {
        {0, false, -13.5, 0.0},
        {0, true, -13.5, 6.75},
        {1, false, -13.5, 0.0},
        {2, false, -0.75 * (20.0 * std::log10(std::sqrt(2.0)) + 18.0), 0.0},
    };
    // Each case gets its own compressor, so no envelope state carries over from the one before.
    for (const Case& c : cases) {
        Compressor compressor;
        setDynamicsKey(compressor, "character", c.character);
        setDynamicsKey(compressor, "automakeup", c.autoMakeup ? 1 : 0);
        const auto out = run(compressor, 96000, [](std::size_t) { return 1.0f; });
        EXPECT_NEAR(out.back(), dbToGain(c.gainChangeDb + c.makeupDb), 2e-3) << "character " << c.character;
        std::vector<float> feed(Compressor::kVisualSize);
        ASSERT_EQ(compressor.visualize(feed), Compressor::kVisualSize);
        // The meter shows the gain change without makeup. In the second case the output sits at
        // -13.5 + 6.75 = -6.75 dB, a gain of about 0.46, while this entry must still read -13.5.
        EXPECT_NEAR(feed[256], c.gainChangeDb, 0.02) << "character " << c.character;
        EXPECT_NEAR(feed[257], 0.0, 1e-6) << "input peak of a full-scale window";
    }
}

// The stage gain is about 0.2113 and the saturated mix about 0.2084. That gap of 0.003 is wider
// than the 2e-3 tolerance, so an output without saturation would fail.
TEST(Compressor, PunchSaturatesItsSteadyOutput) {
    Compressor compressor;
    setDynamicsKey(compressor, "character", 3);
    const auto out = run(compressor, 96000, [](std::size_t) { return 1.0f; });
    const double stage = dbToGain(-13.5);
    const double wet = stage + 0.5 * (std::tanh(1.4 * stage) / 1.4 - stage);  // amount clamped at 0.5
    EXPECT_NEAR(out.back(), wet, 2e-3);
}

// The signal peaks far above the -60 dB threshold, yet a ratio of 1 must leave each sample exactly
// equal. The comparison has no tolerance, so even a rounding error in the gain, or any saturation
// in character 3, fails it.
TEST(Compressor, RatioOnePassesEveryCharacterUnchanged) {
    for (int character = 0; character < 4; ++character) {
        Compressor compressor;
        setDynamicsKey(compressor, "character", character);
        setDynamicsKey(compressor, "ratio", 1);
        setDynamicsKey(compressor, "threshold", -60);
        auto signal = [](std::size_t i) { return static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000.0)); };
        const auto out = run(compressor, 9600, signal, 100);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], signal(i)) << character << " frame " << i;
    }
}

TEST(Compressor, LookAheadDelaysByItsLatencyAfterTheCrossfade) {
    Compressor compressor;
    setDynamicsKey(compressor, "threshold", 0);
    EXPECT_EQ(compressor.latencyFrames(), 0u);
    setDynamicsKey(compressor, "lookahead", 1);
    EXPECT_EQ(compressor.latencyFrames(), 144u);
    // The impulse waits until frame 1000 so that the switch to the delayed path is over. At 0.5,
    // about -6 dB, it stays under the 0 dB threshold and should come out at 1000 + 144 with its
    // level intact.
    const auto out = run(compressor, 2000, [](std::size_t i) { return i == 1000 ? 0.5f : 0.0f; });
    EXPECT_EQ(out[1000], 0.0f);
    EXPECT_FLOAT_EQ(out[1144], 0.5f);
    setDynamicsKey(compressor, "lookahead", 0);
    EXPECT_EQ(compressor.latencyFrames(), 0u);
}

TEST(Compressor, ExternalSidechainDrivesTheGainAndFallsBackToTheInput) {
    auto measure = [](bool external, bool connect, bool mono) {
        Compressor compressor;
        setDynamicsKey(compressor, "source", external ? 1 : 0);
        // One block of ones serves the whole run, because the pointers are never advanced. Its
        // length has to cover the default block size of run, or the device would read past the
        // end.
        std::vector<float> side(128, 1.0f);
        if (connect) {
            compressor.sidechainBuffers[0][0] = side.data();
            compressor.sidechainBuffers[0][1] = mono ? nullptr : side.data();
        }
        return run(compressor, 48000, [](std::size_t) { return 0.01f; }).back();
    };
    // Here the sidechain is connected but not selected, so connecting buffers alone must not
    // change the source. The 0.01 input is -40 dB, well under the threshold, and passes as it is.
    EXPECT_NEAR(measure(false, true, false), 0.01f, 1e-6) << "a quiet input is left alone";
    EXPECT_NEAR(measure(true, true, false), 0.01 * dbToGain(-13.5), 1e-4) << "a loud sidechain ducks it";
    EXPECT_NEAR(measure(true, true, true), 0.01 * dbToGain(-13.5), 1e-4) << "a left-only sidechain feeds both";
    EXPECT_NEAR(measure(true, false, false), 0.01f, 1e-6) << "no sidechain: the input drives it";
}

// With no signal the gain change must be exactly 0 dB and the peaks a finite -120, not the minus
// infinity that the logarithm of zero would give.
TEST(Compressor, SilenceLeavesTheMetersAtTheirFloor) {
    Compressor compressor;
    run(compressor, 4096, [](std::size_t) { return 0.0f; });
    std::vector<float> feed(Compressor::kVisualSize);
    ASSERT_EQ(compressor.visualize(feed), Compressor::kVisualSize);
    EXPECT_EQ(feed[256], 0.0f);
    EXPECT_EQ(feed[257], -120.0f);
    EXPECT_EQ(feed[258], -120.0f);
    EXPECT_EQ(feed[255], 0.0f);
}

TEST(Limiter, HasAFixedLatencyAndPassesAQuietImpulseUnchanged) {
    Limiter limiter;
    for (const char* key : {"input", "style", "link", "release"}) {
        setDynamicsKey(limiter, key, 1);
        EXPECT_EQ(limiter.latencyFrames(), 127u);
    }
    // A second limiter is needed because the first now has four settings changed. The impulse at
    // 300 must appear at 300 + 127 = 427, with exact zeros everywhere else.
    Limiter fresh;
    const auto out = run(fresh, 1024, [](std::size_t i) { return i == 300 ? 0.5f : 0.0f; });
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i == 427 ? 0.5f : 0.0f) << i;
}

TEST(Limiter, KeepsALoudSineUnderTheCeiling) {
    Limiter limiter;
    const double ceiling = dbToGain(-1.0);
    const auto out = run(limiter, 48000, [](std::size_t i) {
        return static_cast<float>(std::sin(2 * std::numbers::pi * 997.0 * i / 48000.0));
    });
    float peak = 0.0f;
    // Only the second half counts for the narrow range, once the gain has settled: roughly 0.830
    // to 0.875 against a ceiling of 0.891. The ceiling itself is checked from the first frame, so
    // the onset may not overshoot either.
    for (std::size_t i = 24000; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    for (float sample : out) ASSERT_LE(std::fabs(sample), ceiling + 1e-6);
    EXPECT_LE(peak, 0.9806 * ceiling * 1.001);
    EXPECT_GE(peak, 0.95 * 0.9806 * ceiling);
}

TEST(Limiter, LinkDecidesWhetherTheQuietSideIsLimitedToo) {
    auto quietSide = [](double link) {
        Limiter limiter;
        setDynamicsKey(limiter, "link", link);
        std::vector<float> left(128), right(128);
        float last = 0.0f;
        for (int block = 0; block < 200; ++block) {
            for (int i = 0; i < 128; ++i) {
                // The left side alternates at 1.5 and needs a gain of at most 0.891 / 1.5 = 0.594
                // to stay under a -1 dB ceiling. Fully linked, the right side gets that gain too
                // and falls from 0.1 to below 0.06.
                left[i] = (block * 128 + i) % 2 ? 1.5f : -1.5f;
                right[i] = 0.1f;
            }
            limiter.process({}, left.data(), right.data(), 128);
            last = right[127];
        }
        return last;
    };
    EXPECT_FLOAT_EQ(quietSide(0), 0.1f);
    EXPECT_LT(quietSide(100), 0.1f * 0.6f);
}

TEST(Limiter, SilenceShowsNoReductionAndTheFloorPeaks) {
    Limiter limiter;
    run(limiter, 2048, [](std::size_t) { return 0.0f; });
    std::vector<float> feed(Limiter::kVisualSize);
    ASSERT_EQ(limiter.visualize(feed), Limiter::kVisualSize);
    EXPECT_EQ(feed[256], 0.0f);
    EXPECT_NEAR(feed[257], -240.0f, 1e-3);
    EXPECT_NEAR(feed[258], -240.0f, 1e-3);
}

TEST(Dynamics, FactoryMakesTheRealDevicesWithTheirPresets) {
    const auto compressor = makeDevice("stock:effect:compressor");
    // The cast gives null for a missing device as well as for one of another type, so this single
    // check guards the dereferences below.
    ASSERT_NE(dynamic_cast<Compressor*>(compressor.get()), nullptr);
    EXPECT_EQ(compressor->presets().size(), 10u);
    EXPECT_TRUE(compressor->acceptsSidechain());
    EXPECT_EQ(compressor->display(compressor->parameter("ratio")->index, compressor->normalizedOf(2, 4)), "4.00 :1");
    const auto limiter = makeDevice("stock:effect:limiter");
    ASSERT_NE(dynamic_cast<Limiter*>(limiter.get()), nullptr);
    ASSERT_EQ(limiter->presets().size(), 6u);
    // Presets count from zero, so 5 is the last of the six asserted above.
    EXPECT_TRUE(limiter->loadPreset(5));
    EXPECT_EQ(limiter->value(limiter->parameter("link")->index), 60.0);
}

} // namespace
} // namespace quorl::stock
