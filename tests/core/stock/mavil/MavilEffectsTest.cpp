#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/stock/mavil/Shaping.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

using Edition = Mavil::Edition;

double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(MavilEffects, TheFullGlowIsATwelveDecibelShelfAt6500Hz) {
    const dsp::Coefficients c = mavil::glowShelf(12.0);
    EXPECT_NEAR(c.b0, 2.67434529345, 1e-9);
    EXPECT_NEAR(c.a2, 0.213136668745, 1e-9);
    // A shelf passes DC unchanged and lifts the top by the whole gain, half of it (in dB) at
    // the corner.
    EXPECT_NEAR((c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2), 1.0, 1e-12);
    EXPECT_NEAR(db((c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2)), 12.0, 1e-9);
    EXPECT_NEAR(db(dsp::magnitude(c, 2.0 * std::numbers::pi * 6500.0 / 48000.0)), 6.0, 1e-9);
    // At 0 dB the shelf is flat.
    for (double omega : {0.1, 1.0, 3.0}) EXPECT_NEAR(dsp::magnitude(mavil::glowShelf(0.0), omega), 1.0, 1e-12);
}

// The shelf measured on sines through the whole device, against the designed curve.
TEST(MavilEffects, GlowLiftsSinesByTheShelfsGain) {
    struct Probe {
        double hz;
        double phase;
        double expectedDb;
        double tolerance;
    };
    // At 24 kHz the sine is the alternating sequence, hence the quarter-cycle phase.
    for (const Probe& p : {Probe{1000, 0, 0.2, 0.3}, Probe{6500, 0, 6.0, 0.05}, Probe{24000, std::numbers::pi / 2, 12.0, 0.01}}) {
        auto device = dryMavil();
        set(*device, "glow", 100);
        Recorder recorder;
        const std::size_t frames = 9600;
        recorder.source = signal::both(signal::sine(frames, p.hz, 0.1, p.phase));
        const Stereo out = play(*device, recorder, frames);
        const double gain = rms(std::span(out.left).subspan(4800)) / rms(std::span(recorder.source.left).subspan(4800));
        EXPECT_NEAR(db(gain), p.expectedDb, p.tolerance) << p.hz;
        EXPECT_NEAR(db(gain), db(dsp::magnitude(mavil::glowShelf(12.0), 2.0 * std::numbers::pi * p.hz / 48000.0)), 0.05)
            << p.hz;
    }
}

// At 0.01 dB or less the shelf is not run at all: the signal passes bit for bit.
TEST(MavilEffects, GlowAtAHundredthOfADecibelOrLessLeavesTheSignalUntouched) {
    for (auto [glow, untouched] : {std::pair{0.0, true}, std::pair{0.08, true}, std::pair{0.1, false}}) {
        auto device = dryMavil();
        set(*device, "glow", glow);  // 12 dB at 100 %: 0.08 % is 0.0096 dB, 0.1 % is 0.012 dB
        Recorder recorder;
        recorder.source = signal::both(signal::noise(2048, 0.5));
        const Stereo out = play(*device, recorder, 2048);
        EXPECT_EQ(out.left == recorder.source.left, untouched) << glow;
        EXPECT_EQ(out.right == recorder.source.right, untouched) << glow;
    }
}

// The three taps of the chorus sweep around 11 ms by up to 4.15 ms; the right side's taps sit
// 37 frames behind the left's; the dry path keeps half its level at full depth.
TEST(MavilEffects, TheEnsemblesImpulseResponseHasThreeTapsAroundElevenMilliseconds) {
    auto device = dryMavil();
    set(*device, "fx.ensemble", 100);
    Recorder recorder;
    recorder.source = Stereo(1024);
    recorder.source.left[0] = recorder.source.right[0] = 0.5f;
    const Stereo out = play(*device, recorder, 1024);
    EXPECT_FLOAT_EQ(out.left[0], 0.25f);
    EXPECT_FLOAT_EQ(out.right[0], 0.25f);

    struct Cluster {
        double sum = 0.0;
        double moment = 0.0;
    };
    const auto clusters = [](const std::vector<float>& x) {
        std::vector<Cluster> found;
        std::size_t last = 0;
        for (std::size_t i = 1; i < x.size(); ++i) {
            if (x[i] == 0.0f) continue;
            if (found.empty() || i - last > 8) found.emplace_back();
            found.back().sum += x[i];
            found.back().moment += x[i] * static_cast<double>(i);
            last = i;
        }
        return found;
    };
    const auto left = clusters(out.left);
    const auto right = clusters(out.right);
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(right.size(), 3u);
    const double earliest = (11.0 - 4.15) * 48.0 - 2.0, latest = (11.0 + 4.15) * 48.0 + 2.0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double at = left[k].moment / left[k].sum;
        EXPECT_GT(at, earliest) << k;
        EXPECT_LT(at, latest) << k;
        // Each tap carries a third of the wet half: the curve's weights sum to one.
        EXPECT_NEAR(left[k].sum, 0.5 / 3.0, 0.005) << k;
        EXPECT_NEAR(right[k].moment / right[k].sum - at, 37.0, 1.5) << k;
    }
}

TEST(MavilEffects, TheSoftClipPassesTheBodyAndBendsTheTopBelowOne) {
    const std::pair<double, double> curve[] = {
        {0.0, 0.0},  {0.5, 0.5},   {0.88, 0.88}, {0.89, 0.89},          {1.0, 0.9737754},
        {-1.0, -0.9737754}, {2.0, 0.9999999996}, {1e6, 1.0},
    };
    for (const auto& [in, out] : curve) EXPECT_NEAR(mavil::softClip(in), out, 1e-7) << in;
    EXPECT_NEAR(mavil::softClip(2.0), 0.9999999996, 5e-11);

    // A full-scale square through the device at 0 dB.
    auto device = dryMavil();
    Recorder recorder;
    recorder.source = Stereo(256);
    for (std::size_t i = 0; i < 256; ++i) recorder.source.left[i] = recorder.source.right[i] = i % 64 < 32 ? 1.0f : -1.0f;
    const Stereo out = play(*device, recorder, 256);
    EXPECT_FLOAT_EQ(out.left[10], 0.9737754f);
    EXPECT_FLOAT_EQ(out.right[40], -0.9737754f);
}

TEST(MavilEffects, SpanSetsTheWidthOfTheSideSignal) {
    Stereo source(48000);
    for (std::size_t i = 0; i < source.frames(); ++i) {
        source.left[i] = 0.4f;
        source.right[i] = 0.1f;
    }
    // Mid 0.25, side 0.15: 0 % folds to mono, 100 % passes, 200 % doubles the side.
    for (auto [span, left, right] : {std::tuple{0.0, 0.25f, 0.25f}, std::tuple{100.0, 0.4f, 0.1f},
                                     std::tuple{200.0, 0.55f, -0.05f}}) {
        auto device = dryMavil();
        set(*device, "fx.span", span);
        Recorder recorder;
        recorder.source = source;
        const Stereo out = play(*device, recorder, source.frames());
        for (std::size_t i = source.frames() - 1024; i < source.frames(); i += 31) {
            EXPECT_FLOAT_EQ(out.left[i], left) << span;
            EXPECT_FLOAT_EQ(out.right[i], right) << span;
        }
        if (span == 0.0) {
            EXPECT_EQ(out.left.back(), out.right.back());
        }
    }
}

TEST(MavilEffects, TheDefaultVolumeStartsAtItsLevelWithoutAFadeIn) {
    auto device = makeMavil(Edition::Modern);
    set(*device, "fx.halo", 0);
    Recorder recorder;
    recorder.source = signal::both(std::vector<float>(2048, 0.5f));
    const Stereo out = play(*device, recorder, 2048);
    EXPECT_NEAR(std::pow(10.0, -4.0 / 20.0), 0.630957, 1e-6);
    const auto level = static_cast<float>(0.5 * std::pow(10.0, -0.2));
    EXPECT_FLOAT_EQ(out.left[0], level);
    EXPECT_FLOAT_EQ(out.right[2047], level);

    // A new volume glides there over 30 ms: 63 % of the way after 1440 frames.
    set(*device, "volume", 0);
    Recorder next;
    next.source = signal::both(std::vector<float>(1440, 0.5f));
    const Stereo glide = play(*device, next, 1440);
    EXPECT_NEAR(glide.left[1439] / 0.5, 0.630957 + (1.0 - 0.630957) * (1.0 - std::exp(-1.0)), 1e-4);
}

TEST(MavilEffects, TheHaloStageRunsByDefaultAndStopsAtZero) {
    // The halo runs the reverb at its default amount; at 0 the stage is skipped entirely, so
    // the output is the dry signal however the reverb sounds.
    auto device = dryMavil();
    EXPECT_EQ(get(*makeMavil(Edition::Modern), "fx.halo"), 12.0);
    Recorder recorder;
    recorder.source = signal::both(signal::noise(512, 0.5));
    const Stereo out = play(*device, recorder, 512);
    for (std::size_t i = 0; i < 512; i += 5) ASSERT_EQ(out.right[i], recorder.source.right[i]) << i;
}

// What the stages hand their Delay and Reverb, whatever those make of it: each expected value
// is the one the receiving row stores for the number sent (within rounding: a logarithmic
// row stores its value by way of the normalised one).
TEST(MavilEffects, TrailsAndHaloDriveTheirDevicesRowsAndTheDelayFollowsTheTransport) {
    auto device = makeMavil(Edition::Modern);
    const Device& trails = device->trails();
    const Device& halo = device->halo();
    const auto stored = [](const Device& d, std::uint32_t row, double value) {
        return d.plain(row, d.normalizedOf(row, value));
    };
    EXPECT_DOUBLE_EQ(trails.value(1), stored(trails, 1, 1.0));     // "mode": Ping-Pong
    EXPECT_DOUBLE_EQ(trails.value(7), stored(trails, 7, 160.0));   // "lowcut"
    EXPECT_DOUBLE_EQ(trails.value(8), stored(trails, 8, 7000.0));  // "highcut"
    const double sync = trails.parameters()[2].defaultValue;
    EXPECT_DOUBLE_EQ(trails.value(2), sync);

    set(*device, "fx.trails", 50);
    set(*device, "fx.trailsnote", 7);
    set(*device, "fx.trailsfeedback", 80);
    set(*device, "fx.halo", 40);
    set(*device, "fx.halosize", 25);
    set(*device, "fx.halodecay", 9);
    instrument::PluginTransport transport{};
    transport.tempo = 90.0;
    device->transport = &transport;
    Recorder recorder;
    play(*device, recorder, 128);
    EXPECT_EQ(trails.transport, &transport);
    EXPECT_DOUBLE_EQ(trails.value(0), stored(trails, 0, 30.0));  // 60 % of the trails amount
    EXPECT_DOUBLE_EQ(trails.value(3), stored(trails, 3, 7.0));
    EXPECT_DOUBLE_EQ(trails.value(6), stored(trails, 6, 80.0));
    EXPECT_DOUBLE_EQ(trails.value(2), sync);
    EXPECT_DOUBLE_EQ(halo.value(0), stored(halo, 0, 28.0));  // 70 % of the halo amount
    EXPECT_DOUBLE_EQ(halo.value(2), stored(halo, 2, 25.0));
    EXPECT_DOUBLE_EQ(halo.value(3), stored(halo, 3, 9.0));

    // A stage at 0 is not run, so its device keeps what it was given last.
    set(*device, "fx.trails", 0);
    set(*device, "fx.trailsnote", 2);
    play(*device, recorder, 128);
    EXPECT_DOUBLE_EQ(trails.value(3), stored(trails, 3, 7.0));
}

// After a long silence the section rests; the first sound wakes it with its full response.
TEST(MavilEffects, TheSectionWakesFromRestWithTheFirstSound) {
    auto device = dryMavil();
    set(*device, "fx.ensemble", 100);
    Recorder recorder;
    recorder.source = Stereo(20000 + 1024);
    recorder.source.left[20000] = recorder.source.right[20000] = 0.5f;
    const Stereo out = play(*device, recorder, recorder.source.frames());
    EXPECT_EQ(peak(std::span(out.left).first(20000)), 0.0f);
    EXPECT_FLOAT_EQ(out.left[20000], 0.25f);
    double wet = 0.0;
    for (std::size_t i = 20001; i < out.frames(); ++i) wet += out.left[i];
    EXPECT_NEAR(wet, 0.5, 0.01);  // three taps of a third each, at full depth
}

} // namespace
} // namespace quorl::stock::test
