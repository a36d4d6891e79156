#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <vector>

#include "core/stock/Tape.h"
#include "core/stock/dsp/Oversampler2.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"
#include "tests/core/stock/TapeCloudFixture.h"

namespace quorl::stock::tapetest {
namespace {

using namespace test;
using namespace test::tapecloud;

constexpr double kQuiet = 0.12589254117941673;  // -18 dBFS

std::unique_ptr<Device> makeTape() { return makeEffect("stock:effect:tape"); }

Tape& asTape(Device& device) {
    auto* tape = dynamic_cast<Tape*>(&device);
    EXPECT_NE(tape, nullptr);
    return *tape;
}

// Modulation off, so the tape path is a fixed delay.
void holdStill(Device& device) {
    set(device, "wow", 0);
    set(device, "flutter", 0);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(Oversampler2, TapsAreAUnityGainHalfBandCentredOnOneHalf) {
    const dsp::Oversampler2 oversampler;
    const auto& taps = oversampler.taps();
    EXPECT_NEAR(taps[23], 0.500008498739, 1e-12);
    double sum = 0.0;
    for (double tap : taps) sum += tap;
    EXPECT_NEAR(sum, 1.0, 1e-15);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        EXPECT_EQ(taps[i], taps[46 - i]) << i;
        // The half-band's even offsets are zero up to the rounding of sin(k pi).
        if (i != 23 && (i - 23) % 2 == 0) EXPECT_LT(std::abs(taps[i]), 1e-15) << i;
        else EXPECT_GT(std::abs(taps[i]), 1e-6) << i;
    }
}

TEST(Tape, TheTapeAndTheDryPathAreBoth288FramesLate) {
    {
        auto device = makeTape();
        EXPECT_EQ(device->latencyFrames(), 288u);
        EXPECT_EQ(device->restFrames(), 12000u);
        holdStill(*device);
        set(*device, "drive", 0);
        set(*device, "bump", 0);
        const Stereo out = render(*device, signal::both(signal::impulse(9600, 4800, 0.01f)));
        const auto loudest = std::max_element(out.left.begin(), out.left.end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(loudest - out.left.begin(), 4800 + 288);
    }
    {
        // Mix 0 is the input exactly, 288 frames late, once the mix has glided to 0.
        auto device = makeTape();
        set(*device, "mix", 0);
        Stereo in;
        in.left = signal::noise(96000, 0.5, 11);
        in.right = signal::noise(96000, 0.5, 12);
        const Stereo out = render(*device, in);
        for (std::size_t i = 48000; i < 96000; ++i) {
            ASSERT_EQ(out.left[i], in.left[i - 288]) << i;
            ASSERT_EQ(out.right[i], in.right[i - 288]) << i;
        }
    }
}

TEST(Tape, DefaultsLiftAQuietSineByTheDriveLessMostOfItsMakeUp) {
    auto device = makeTape();
    holdStill(*device);
    const Stereo in = signal::both(signal::sine(48000, 1000.0, kQuiet));
    const Stereo out = render(*device, in);
    // 6 dB of drive less 0.65 x 6 dB of make-up, less what the curve and the filters take.
    EXPECT_NEAR(asTape(*device).outputGain().target, 0.6382635, 1e-7);
    EXPECT_NEAR(db(rms(part(out.left, 24000, 48000)) / rms(part(in.left, 24000, 48000))), 1.96, 0.1);
}

class TapeSpeed : public ::testing::TestWithParam<int> {};

// The head bump's peak, from the ratio of the spectra of a quiet sweep and its output.
TEST_P(TapeSpeed, HeadBumpPeaksAtTheSpeedsBumpFrequency) {
    const int speed = GetParam();
    auto device = makeTape();
    holdStill(*device);
    set(*device, "speed", speed);
    set(*device, "drive", 0);
    set(*device, "bump", 100);
    render(*device, signal::both(signal::silence(24000)));  // the drive glides to 0 dB first

    constexpr std::size_t kSize = 1u << 18;
    std::vector<float> sweep = signal::sweep(1u << 17, 10.0, 2000.0, 0.01);
    sweep.resize(kSize, 0.0f);
    const Stereo out = render(*device, signal::both(sweep));
    stretch::RealFft fft(kSize);
    std::vector<std::complex<float>> x(fft.bins()), y(fft.bins());
    fft.forward(sweep.data(), x.data());
    fft.forward(out.left.data(), y.data());
    const double binHz = 48000.0 / static_cast<double>(kSize);
    double bestHz = 0.0, best = 0.0;
    for (auto k = static_cast<std::size_t>(20.0 / binHz); k < static_cast<std::size_t>(400.0 / binHz); ++k) {
        const double gain = std::abs(y[k]) / std::abs(x[k]);
        if (gain > best) best = gain, bestHz = static_cast<double>(k) * binHz;
    }
    const double bumpHz = Tape::kBumpHz[static_cast<std::size_t>(speed)];
    EXPECT_NEAR(bestHz, bumpHz, 0.03 * bumpHz);
    EXPECT_GT(db(best), 3.0);
}

INSTANTIATE_TEST_SUITE_P(AllSpeeds, TapeSpeed, ::testing::Values(0, 1, 2));

struct DesignCase {
    int speed;
    double bias, age;  // parameter values, in %
    double lossHz, emphasisDb;
};

class TapeDesign : public ::testing::TestWithParam<DesignCase> {};

// The loss is a low-pass of quality 0.6, whose magnitude at its corner is that quality; the
// emphasis pair cancels everywhere and lifts the top by the emphasis.
TEST_P(TapeDesign, LossCornerAndEmphasisFollowSpeedBiasAndAge) {
    const auto [speed, bias, age, lossHz, emphasisDb] = GetParam();
    auto device = makeTape();
    set(*device, "speed", speed);
    set(*device, "bias", bias);
    set(*device, "age", age);
    device->process({}, nullptr, nullptr, 0);
    const Tape& tape = asTape(*device);
    const auto omega = [](double hz) { return 2.0 * std::numbers::pi * hz / 48000.0; };
    EXPECT_NEAR(dsp::magnitude(tape.coefficients(Tape::kLoss), omega(lossHz)), 0.6, 1e-9);
    EXPECT_NEAR(db(dsp::magnitude(tape.coefficients(Tape::kPreEmphasis), std::numbers::pi)), emphasisDb, 1e-9);
    for (double hz : {100.0, 3000.0, 15000.0})
        EXPECT_NEAR(dsp::magnitude(tape.coefficients(Tape::kPreEmphasis), omega(hz)) *
                        dsp::magnitude(tape.coefficients(Tape::kDeEmphasis), omega(hz)),
                    1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Corners, TapeDesign,
                         ::testing::Values(DesignCase{1, 0, 0, 17000, 6}, DesignCase{0, 0, 0, 11500, 6},
                                           DesignCase{2, -100, 100, 9072, 9}, DesignCase{2, -100, 0, 21500, 9},
                                           DesignCase{0, 100, 100, 4232, 3}));

struct BiasCase {
    double bias;
    bool evenHarmonics;
};

class TapeBias : public ::testing::TestWithParam<BiasCase> {};

// Only a negative bias offsets the curve, and only an offset curve makes even harmonics.
TEST_P(TapeBias, OnlyNegativeBiasMakesEvenHarmonics) {
    const auto [bias, even] = GetParam();
    auto device = makeTape();
    holdStill(*device);
    set(*device, "bias", bias);
    set(*device, "drive", 12);
    set(*device, "bump", 0);
    const Stereo out = render(*device, signal::both(signal::sine(96000, 1000.0, 0.5)));
    const auto steady = part(out.left, 48000, 96000);
    const double second = db(toneMagnitude(steady, 2000.0) / toneMagnitude(steady, 1000.0));
    if (even) EXPECT_GT(second, -40.0);
    else EXPECT_LT(second, -90.0);
}

INSTANTIATE_TEST_SUITE_P(Curves, TapeBias,
                         ::testing::Values(BiasCase{-100, true}, BiasCase{0, false}, BiasCase{100, false}));

struct HissCase {
    const char* name;
    bool attach;
    bool playing;
    bool stops;
};

std::ostream& operator<<(std::ostream& out, const HissCase& c) { return out << c.name; }

class TapeHiss : public ::testing::TestWithParam<HissCase> {};

// A burst of sound, then silence: the hiss holds for half a second after the last block with
// sound, then its gate closes over about 2000 frames, unless the song plays or there is no
// transport to tell.
TEST_P(TapeHiss, FallsSilentHalfASecondAfterTheMusicOnlyWithTheTransportStopped) {
    const auto [name, attach, playing, stops] = GetParam();
    auto device = makeTape();
    set(*device, "hiss", 100);
    Rig rig;
    rig.attachTransport = attach;
    rig.transport.playing = playing ? 1 : 0;
    std::vector<float> burst = signal::noise(96000, 0.1);
    std::fill(burst.begin() + 4800, burst.end(), 0.0f);
    const Stereo out = render(*device, signal::both(burst), rig);
    // The last block with sound starts at frame 4736, so the hold ends at 28736.
    const double hiss = rms(part(out.left, 20000, 28000));
    EXPECT_GT(hiss, 1e-4) << name;
    if (stops) {
        EXPECT_GT(rms(part(out.left, 27000, 28700)), 0.8 * hiss);
        EXPECT_LT(rms(part(out.left, 31500, 33500)), 0.4 * hiss);
        EXPECT_EQ(peak(part(out.left, 56000, 96000)), 0.0f);
        // A reset opens the gate again at once.
        device->reset();
        const Stereo again = render(*device, signal::both(signal::silence(4800)), rig);
        EXPECT_GT(rms(part(again.left, 300, 800)), 0.5 * hiss);
    } else {
        EXPECT_NEAR(rms(part(out.left, 88000, 96000)) / hiss, 1.0, 0.2) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, TapeHiss,
                         ::testing::Values(HissCase{"stopped", true, false, true}, HissCase{"none", false, false, false},
                                           HissCase{"playing", true, true, false}));

// Over the first wow cycle the random drift has not started yet, so the pitch follows the sine
// part of the delay alone: 0.8 x 0.3% at full wow.
TEST(Tape, WowSwingsATonesPitchByItsDepth) {
    auto device = makeTape();
    set(*device, "wow", 100);
    set(*device, "flutter", 0);
    const Stereo out = render(*device, signal::both(signal::sine(86400, 1000.0, kQuiet)));
    const auto crossings = risingCrossings(part(out.left, 2400, 86400));
    double highest = 0.0, lowest = 1e9;
    for (std::size_t i = 0; i + 20 < crossings.size(); i += 10) {
        const double hz = crossingHz(crossings, i, 20);
        highest = std::max(highest, hz);
        lowest = std::min(lowest, hz);
    }
    const double depth = 0.8 * 0.003 * 1000.0;
    EXPECT_NEAR(highest - 1000.0, depth, 0.05 * depth);
    EXPECT_NEAR(1000.0 - lowest, depth, 0.05 * depth);
}

// A reset clears the audio but not the noise, the wobble, the wander or the glides: once the
// cleared filters have forgotten, the output is that of a device never reset.
TEST(Tape, ResetKeepsTheNoiseAndTheModulationRunning) {
    const auto configure = [](Device& device) {
        set(device, "hiss", 100);
        set(device, "wow", 50);
        set(device, "flutter", 50);
        set(device, "age", 50);
    };
    auto once = makeTape();
    auto twice = makeTape();
    configure(*once);
    configure(*twice);
    Rig rig;
    rig.attachTransport = false;
    Stereo in;
    in.left = signal::noise(48000, 0.3, 5);
    in.right = signal::noise(48000, 0.3, 6);
    const Stereo whole = render(*once, in, rig);
    Stereo first, second;
    first.left.assign(in.left.begin(), in.left.begin() + 24000);
    first.right.assign(in.right.begin(), in.right.begin() + 24000);
    second.left.assign(in.left.begin() + 24000, in.left.end());
    second.right.assign(in.right.begin() + 24000, in.right.end());
    render(*twice, first, rig);
    twice->reset();
    const Stereo after = render(*twice, second, rig);
    EXPECT_EQ(peak(part(after.left, 0, 230)), 0.0f);  // the cleared lines (the wow moves the read)
    for (std::size_t i = 12000; i < 24000; ++i) ASSERT_NEAR(after.left[i], whole.left[24000 + i], 1e-5) << i;
}

TEST(Tape, BlockSizesDoNotChangeTheSound) {
    const auto run = [](std::vector<std::uint32_t> blocks) {
        auto device = makeTape();
        set(*device, "hiss", 30);
        set(*device, "age", 40);
        Rig rig;
        rig.blocks = std::move(blocks);
        rig.attachTransport = false;
        Stereo in;
        in.left = signal::noise(30000, 0.4, 7);
        in.right = signal::sine(30000, 440.0, 0.4);
        return render(*device, in, rig);
    };
    const Stereo a = run({128});
    const Stereo b = run({1, 7, 300, 64, 1000});
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(Tape, PublishesPeaksSpeedAndWowPhaseEveryBlockEvenAnEmptyOne) {
    auto device = makeTape();
    std::vector<float> feed(8);
    device->process({}, nullptr, nullptr, 0);
    ASSERT_EQ(device->visualize(feed), Tape::kVisualSize);
    EXPECT_FLOAT_EQ(feed[0], -240.0f);
    EXPECT_FLOAT_EQ(feed[1], -240.0f);
    EXPECT_EQ(feed[2], 1.0f);
    EXPECT_EQ(feed[3], 0.0f);

    set(*device, "speed", 2);
    render(*device, signal::both(signal::sine(48000, 1000.0, 0.5)));
    ASSERT_EQ(device->visualize(feed), Tape::kVisualSize);
    EXPECT_NEAR(feed[0], db(0.5), 0.1);
    EXPECT_LT(feed[1], 0.0f);
    EXPECT_GT(feed[1], -12.0f);
    EXPECT_EQ(feed[2], 2.0f);
    EXPECT_NEAR(feed[3], 0.55, 1e-6);  // one second at 0.55 cycles a second
}

TEST(Tape, ASilentTailSettlesToZeroWithoutSubnormals) {
    auto device = makeTape();
    std::vector<float> in = signal::noise(60 * 48000, 0.5, 3);
    std::fill(in.begin() + 24000, in.end(), 0.0f);
    const Stereo out = render(*device, signal::both(in));
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
    EXPECT_EQ(peak(part(out.left, 10 * 48000, 60 * 48000)), 0.0f);
}

TEST(Tape, FactoryPresetsUseTheTapesKeys) {
    auto device = makeTape();
    expectPresetsFit(*device, 8);
    EXPECT_EQ(device->presets()[3].name, "Cassette");
    EXPECT_EQ(device->presets()[3].category, "Lo-Fi");
}

} // namespace
} // namespace quorl::stock::tapetest
