#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tests/core/stock/mavil/VardelFixture.h"

namespace quorl::stock::test::vardel {
namespace {

using classic::at;
using classic::frequencyOf;
using classic::run;
using classic::toneLevel;

// Defaults: operator A's sine at ratio 1 holds stage 2 at 0.7; velocity 100 at 50 % depth gives
// 0.5 + 0.5 x 100/127, the centre pan cos(pi/4), the voice gain 0.25 and the volume -4 dB:
// 0.7 x 0.89370 x 0.70711 x 0.25 x 0.63096 = 0.069777.
TEST(VardelSound, DefaultNoteHasItsLevelPitchAndVisualFrame) {
    struct Case {
        std::uint8_t velocity;
        double amplitude;
    };
    for (const Case c : {Case{100, 0.069777}, Case{127, 0.078077}}) {
        auto device = vardelMavil();
        const Stereo out = run(*device, 24000, {at(0, noteOn(0, 69, c.velocity))});
        const std::span<const float> settled(out.left.data() + 15000, 8192);
        EXPECT_EQ(out.left, out.right);
        EXPECT_NEAR(classic::levelOf(out.left, 15000, 8192), c.amplitude, c.amplitude * 0.002);
        EXPECT_NEAR(toneLevel(settled, 440.0), c.amplitude, c.amplitude * 0.002);
        EXPECT_NEAR(frequencyOf(settled, 300, 600), 440.0, 0.05);
        std::vector<float> frame(Mavil::kVisualFrame);
        ASSERT_EQ(device->visualize(frame), Mavil::kVisualFrame);
        EXPECT_EQ(frame[3084], 1.0f);
        EXPECT_EQ(frame[3089], 1.0f);
        EXPECT_FLOAT_EQ(frame[3072], 0.7f);
        EXPECT_EQ(frame[3078], 1.0f);
        for (int i = 3079; i <= 3083; ++i) EXPECT_EQ(frame[static_cast<std::size_t>(i)], -1.0f) << i;
        EXPECT_EQ(frame[3088], 69.0f);
    }
}

// Every MIDI note at each quality, and a fixed 1000 Hz operator whatever the note and bend.
TEST(VardelSound, OperatorPitchIsWithinACent) {
    for (int quality = 0; quality < 3; ++quality) {
        double worst = 0.0;
        for (int note = 0; note < 128; ++note) {
            auto device = vardelMavil({{"quality", quality}});
            steadyTone(*device);
            const std::size_t frames = note < 36 ? 48000 : 12000;
            const Stereo out = run(*device, 2400 + frames, {at(0, noteOn(0, static_cast<std::uint8_t>(note)))});
            const double expected = 440.0 * std::exp2((note - 69) / 12.0);
            const double hz = frequencyOf(std::span<const float>(out.left.data() + 2400, frames), expected * 0.9,
                                          expected * 1.1);
            const double error = std::fabs(1200.0 * std::log2(hz / expected));
            worst = std::max(worst, error);
            EXPECT_LT(error, 1.0) << "note " << note << " quality " << quality;
        }
        std::printf("quality %d: worst pitch error %.4f cents\n", quality, worst);
    }
    auto device = vardelMavil({{"op.a.fixed", 1}, {"op.a.hz", 1000}});
    steadyTone(*device);
    const Stereo out = run(*device, 14400, {at(0, noteOn(0, 30)), at(100, classic::bendEvent(0, 100))});
    const double hz = frequencyOf(std::span<const float>(out.left.data() + 2400, 12000), 900, 1100);
    EXPECT_LT(std::fabs(1200.0 * std::log2(hz / 1000.0)), 1.0);
}

// The worst component that is no harmonic of the note, relative to the fundamental, in dB.
double worstInharmonic(std::span<const float> x, double f0) {
    const classic::Spectrum s = classic::spectrumOf(x, 1, classic::Window::BlackmanHarris);
    const double fundamental = s.magnitude[static_cast<std::size_t>(std::lround(s.bin(f0)))];
    double peak = 0.0;
    for (std::size_t k = static_cast<std::size_t>(s.bin(20.0)); k <= static_cast<std::size_t>(s.bin(20000.0)); ++k) {
        const double hz = s.hz(static_cast<double>(k));
        const double harmonic = std::round(hz / f0);
        // Blackman-Harris spreads a line over four bins each side.
        if (harmonic >= 1.0 && std::fabs(hz - harmonic * f0) < s.hz(6.0)) continue;
        peak = std::max(peak, s.magnitude[k]);
    }
    return 20.0 * std::log10(std::max(peak, 1e-30) / fundamental);
}

// Saw and square on operator A, notes 24 to 108, filters off: nothing folds back within 60 dB.
TEST(VardelSound, WavetablesStayBandLimitedAtEveryQuality) {
    for (const double shape : {50.0, 75.0}) {
        for (int quality = 0; quality < 3; ++quality) {
            double octaveWorst = -300.0;
            for (int note = 24; note <= 108; ++note) {
                auto device = vardelMavil({{"quality", quality}, {"op.a.wave", 1}, {"op.a.shape", shape}});
                steadyTone(*device);
                const Stereo out = run(*device, 2400 + 16384, {at(0, noteOn(0, static_cast<std::uint8_t>(note)))});
                const double f0 = 440.0 * std::exp2((note - 69) / 12.0);
                const double worst = worstInharmonic(std::span<const float>(out.left.data() + 2400, 16384), f0);
                EXPECT_LT(worst, -60.0) << "shape " << shape << " quality " << quality << " note " << note;
                octaveWorst = std::max(octaveWorst, worst);
                if ((note - 24) % 12 == 11 || note == 108) {
                    std::printf("shape %.0f quality %d octave to note %d: worst %.1f dB\n", shape, quality, note,
                                octaveWorst);
                    octaveWorst = -300.0;
                }
            }
        }
    }
}

// The decimator's taps and response: a unit DC gain, flat to 20 kHz at 96 kHz, -6 dB at the
// half band and a stop band 63 dB down beyond 0.30 of its input rate.
TEST(VardelHalfband, TapsAndResponse) {
    const mavil::Halfband band;
    EXPECT_NEAR(band.taps()[23], 0.500008523f, 1e-8);
    EXPECT_NEAR(band.taps()[22], 0.316253811f, 1e-8);
    EXPECT_EQ(band.taps()[22], band.taps()[24]);
    EXPECT_NEAR(band.taps()[0], -9.0594338e-05f, 1e-11);
    // A cosine and a sine through two decimators: their outputs are the real and imaginary parts
    // of the response, so the gain reads exactly on every output sample, even at the half band.
    auto gainDb = [](double cycles) {
        mavil::Halfband c, s;
        double gain = 0.0;
        for (int i = 0; i < 400; ++i) {
            const double w = 2.0 * std::numbers::pi * cycles;
            const float yc = c.process(static_cast<float>(std::cos(w * (2 * i))), static_cast<float>(std::cos(w * (2 * i + 1))));
            const float ys = s.process(static_cast<float>(std::sin(w * (2 * i))), static_cast<float>(std::sin(w * (2 * i + 1))));
            if (i > 50) gain = std::max(gain, std::hypot(static_cast<double>(yc), static_cast<double>(ys)));
        }
        return 20.0 * std::log10(gain);
    };
    EXPECT_NEAR(gainDb(0.0), 0.0, 0.001);
    EXPECT_NEAR(gainDb(20.0 / 96.0), -0.067, 0.01);
    EXPECT_NEAR(gainDb(0.25), -6.02, 0.05);
    for (double f = 0.30; f < 0.5; f += 0.005) EXPECT_LE(gainDb(f), -63.0) << f;
}

} // namespace
} // namespace quorl::stock::test::vardel
