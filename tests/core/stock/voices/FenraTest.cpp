/*
 * Exercises the additive instrument from three sides: audio rendered by play() and measured for
 * level, pitch, spectrum and step size, direct calls to spectrum() that fill tables of 48 ratios
 * and amplitudes, and the frame written by visualize(). An instrument keeps its parameters and
 * sounding voices from one play() to the next, so some tests let a held note run on into a second
 * call, while the pitch test calls reset() between notes. Frame counts assume 48000 frames per
 * second.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/stock/fenra/Fenra.h"
#include "tests/core/stock/voices/VoicesFixture.h"

namespace quorl::stock::test::voices {
namespace fenra_test {

constexpr int kSaw = 0, kVocalAh = 4, kPure = 8;

// release() hands the object over to the returned pointer, so it has one owner throughout. The
// static_cast checks nothing itself, which is why the dynamic_cast comes first.
std::unique_ptr<Fenra> makeFenra() {
    auto device = makeDevice("stock:instrument:fenra");
    EXPECT_NE(dynamic_cast<Fenra*>(device.get()), nullptr);
    return std::unique_ptr<Fenra>(static_cast<Fenra*>(device.release()));
}

// Left plus right: the stereo weights of the partials sum to 2 for every partial.
std::vector<float> mono(const Stereo& s) {
    std::vector<float> out(s.frames());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = s.left[i] + s.right[i];
    return out;
}

// Tests that need one known tone pass the same type twice, so the morph position does not enter
// their expected numbers.
void spectra(Fenra& fenra, int a, int b) {
    set(fenra, "spectrum.a", a);
    set(fenra, "spectrum.b", b);
}

// A single "Pure" partial carries the whole normalised amplitude 0.35, weighted 1.15 left and
// 0.85 right, times the sustain 0.7 and -6 dB: 0.35 * 0.7 * 1.15 * 0.501187 = 0.141210.
TEST(Fenra, PureSineSustainsAtTheNormalisedLevelOnEachSide) {
    auto fenra = makeFenra();
    spectra(*fenra, kPure, kPure);
    // Measuring starts at frame 72000, 1.5 s into the held note, when the envelope has settled on
    // its sustain.
    const Stereo out = play(*fenra, 96000, {on(0, 60)});
    EXPECT_NEAR(peak(tail(out.left, 72000)), 0.141210, 5e-6);
    EXPECT_NEAR(peak(tail(out.right, 72000)), 0.104372, 5e-6);
}

TEST(Fenra, FundamentalIsWithinOneCentForEveryNote) {
    auto fenra = makeFenra();
    spectra(*fenra, kPure, kPure);
    set(*fenra, "detune", 0);
    for (int note = 0; note <= 127; ++note) {
        SCOPED_TRACE(note);
        // The measured span, frames 4800 to 28800, skips the onset and ends at the note-off. Even
        // note 0, at 8.18 Hz, completes four periods in that half second.
        const Stereo out = play(*fenra, 33280, {on(0, static_cast<std::uint8_t>(note)), off(28800, static_cast<std::uint8_t>(note))});
        const double hz = crossingHz(std::span<const float>(out.left).subspan(4800, 24000));
        EXPECT_LT(std::abs(cents(hz, midiHz(note))), 1.0) << hz;
        // Drops the release tail, so that the next note is measured alone.
        fenra->reset();
    }
}

TEST(Fenra, VelocityMovesBrightnessNotLoudness) {
    double level[2], bright[2];
    for (int i = 0; i < 2; ++i) {
        auto fenra = makeFenra();
        set(*fenra, "velocity", 100);
        const std::vector<float> out = mono(play(*fenra, 48000, {on(0, 48, i == 0 ? 1 : 127)}));
        level[i] = rms(tail(out, 24000));
        const Spectrum s(tail(out, 24000));
        // A difference of two decibel values, so the overall level cancels and only the balance
        // between harmonic 8 (1046.5 Hz) and the fundamental (130.8 Hz) remains.
        bright[i] = s.at(midiHz(48) * 8) - s.at(midiHz(48));
    }
    EXPECT_NEAR(level[0] / level[1], 1.0, 0.01);
    EXPECT_GT(bright[1], bright[0] + 10.0) << "the 8th harmonic rises with velocity";
}

// At note 120 (8372 Hz) the band limit keeps the 2nd harmonic (16744 Hz) at full level and
// silences the 3rd (25116 Hz) and above, so nothing folds back below the Nyquist frequency.
TEST(Fenra, BandLimitKeepsEveryRenderedPartialBelowItsCeiling) {
    auto fenra = makeFenra();
    spectra(*fenra, kSaw, kSaw);
    set(*fenra, "detune", 0);
    set(*fenra, "blur", 0);
    set(*fenra, "velocity", 0);
    const Spectrum s(tail(mono(play(*fenra, 48000, {on(0, 120)})), 16384));
    const double f0 = midiHz(120);
    EXPECT_NEAR(s.at(2 * f0) - s.at(f0), 20.0 * std::log10(0.5), 0.3) << "saw partial 2 at half the fundamental";
    // Bins within 60 Hz of the two expected partials hold their spectral spread and are left out.
    // A partial that folded back would show elsewhere: the 4th, at 33488 Hz, would land at 48000 -
    // 33488 = 14512 Hz.
    for (std::size_t k = 0; k < s.db.size(); ++k) {
        const double hz = static_cast<double>(k) * s.binHz;
        if (std::abs(hz - f0) > 60.0 && std::abs(hz - 2 * f0) > 60.0) {
            ASSERT_LT(s.db[k], s.at(f0) - 90.0) << hz << " Hz";
        }
    }

    std::array<double, 48> ratios{}, amplitudes{};
    // Pairing type with 8 - type puts each type in both slots over the loop. These checks read the
    // tables directly, without rendering, against a ceiling of 21600 Hz, which is 0.45 of the
    // sample rate.
    for (int type = 0; type <= 8; ++type) {
        spectra(*fenra, type, 8 - type);
        set(*fenra, "stretch", 100);
        for (int note = 0; note <= 127; note += 3) {
            Fenra::Voice voice;
            voice.pitch = note;
            fenra->spectrum(voice, 0.5, ratios.data(), amplitudes.data());
            for (int p = 0; p < 48; ++p) {
                // A silenced partial may keep a ratio above the ceiling, since only an amplitude
                // above zero is heard.
                if (amplitudes[static_cast<std::size_t>(p)] > 0.0) {
                    ASSERT_LT(midiHz(note) * ratios[static_cast<std::size_t>(p)], 21600.0) << type << " " << note << " " << p;
                }
            }
        }
    }
}

// The spectrum reuses what it computed for a voice while the inputs stay the same; after each
// change it must give what a voice computing afresh gives.
TEST(Fenra, SpectrumFollowsEveryChangeAsAFreshVoiceWould) {
    auto fenra = makeFenra();
    play(*fenra, 4800, {on(0, 50)});
    // A copy taken from a sounding note, so it starts with a memo already filled and can be
    // altered without touching the instrument.
    Fenra::Voice voice = fenra->voice(0);
    const std::vector<std::pair<const char*, double>> changes = {
        {"tilt", -6}, {"stretch", 40}, {"detune", 60}, {"comb", 50}, {"comb.position", 30}, {"spectrum.b", 6},
        {"spectrum.a", 7}, {"oddeven", -50}, {"decaytilt", 30}, {"partials", 20}, {"velocity", 0}};
    std::array<double, 48> ratios{}, amplitudes{}, freshRatios{}, freshAmplitudes{};
    // The changes add up, because no parameter is set back before the next one.
    for (const auto& [key, plain] : changes) {
        SCOPED_TRACE(key);
        set(*fenra, key, plain);
        // The repeated 0.3 leaves only the pitch changed on the second call, and 0.7 then moves
        // the morph as well. The pitch climbs 0.25 each time, 8.25 semitones over the 11 changes.
        for (const double morph : {0.3, 0.3, 0.7}) {
            voice.pitch += 0.25;
            fenra->spectrum(voice, morph, ratios.data(), amplitudes.data());
            Fenra::Voice fresh = voice;
            // Only the memo is cleared. All other voice state stays equal, so a difference in the
            // exact comparison can come only from reused values.
            fresh.memo = {};
            fenra->spectrum(fresh, morph, freshRatios.data(), freshAmplitudes.data());
            EXPECT_EQ(ratios, freshRatios);
            EXPECT_EQ(amplitudes, freshAmplitudes);
        }
    }
}

TEST(Fenra, CombNotchOnTheOnlyPartialSilencesItUnlessDetuneMovesIt) {
    for (const double detune : {0.0, 10.0}) {
        SCOPED_TRACE(detune);
        auto fenra = makeFenra();
        spectra(*fenra, kPure, kPure);
        set(*fenra, "comb", 100);
        set(*fenra, "comb.position", 0);
        set(*fenra, "detune", detune);
        const Stereo out = play(*fenra, 96000, {on(0, 60)});
        if (detune == 0.0) {
            // The peak covers the whole output, attack included, so the single partial must be
            // exactly zero from the first frame.
            EXPECT_EQ(peak(out.left), 0.0f);
            EXPECT_EQ(peak(out.right), 0.0f);
        } else {
            EXPECT_NEAR(peak(tail(out.left, 72000)), 0.141210, 1e-5) << "normalisation restores the level";
        }
    }
}

// A jump of a shaping value between two blocks is spread over the next sub-block: no step of
// the output exceeds the steeper of the two steady tones by more than half.
struct JumpCase {
    const char* key;
    double from, to;
    int a, b;  // the two spectra
};

class FenraJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(FenraJump, OutputHasNoStepAboveTheSteadyTones) {
    const auto [key, from, to, a, b] = GetParam();
    auto fenra = makeFenra();
    spectra(*fenra, a, b);
    set(*fenra, "sustain", 100);
    set(*fenra, key, from);
    // The note is never released, so the next play() continues the same voice and the parameter
    // changes exactly at the boundary between the two outputs.
    const Stereo before = play(*fenra, 48000, {on(0, 24)});
    set(*fenra, key, to);
    const Stereo after = play(*fenra, 48000);
    // The window on the second output opens at frame 12000, well after the transition, so the jump
    // cannot raise the limit it is judged by.
    const float steady = std::max(largestStep(before.left, 24000, 48000), largestStep(after.left, 12000, 48000));
    // 256 samples from each side, so the step across the boundary itself, from index 255 to 256,
    // is measured too.
    std::vector<float> joined(before.left.end() - 256, before.left.end());
    joined.insert(joined.end(), after.left.begin(), after.left.begin() + 256);
    EXPECT_LE(largestStep(joined, 0, joined.size()), 1.5f * steady) << "steady " << steady;
}

INSTANTIATE_TEST_SUITE_P(Values, FenraJump,
                         ::testing::Values(JumpCase{"morph", 0, 100, kPure, kSaw}, JumpCase{"morph", 100, 0, kPure, kSaw},
                                           JumpCase{"blur", 0, 100, kSaw, kSaw}, JumpCase{"tilt", 0, -12, kSaw, kSaw},
                                           JumpCase{"oddeven", 0, 100, kSaw, kSaw}));

TEST(Fenra, DisplayShowsTheNewestVoiceAndKeepsItAfterTheEnd) {
    auto fenra = makeFenra();
    set(*fenra, "morph", 40);
    set(*fenra, "release", 5);
    std::vector<float> frame(64);
    play(*fenra, 4800, {on(0, 48), on(2400, 72)});
    // 48 partial amplitudes followed by the morph position, 40 % shown as 0.4.
    ASSERT_EQ(fenra->visualize(frame), 49u);
    std::array<double, 48> ratios{}, amplitudes{};
    const Fenra::Voice& newest = fenra->voice(1);
    ASSERT_EQ(newest.note, 72);
    fenra->spectrum(newest, 0.4, ratios.data(), amplitudes.data());
    double energy = 0.0;
    for (int p = 0; p < 48; ++p) {
        energy += static_cast<double>(frame[static_cast<std::size_t>(p)]) * frame[static_cast<std::size_t>(p)];
        EXPECT_NEAR(frame[static_cast<std::size_t>(p)], amplitudes[static_cast<std::size_t>(p)], 1e-3) << p;
    }
    // The squares of the amplitudes sum to 0.35 squared, 0.1225, however many partials share it.
    EXPECT_NEAR(energy, 0.35 * 0.35, 1e-5);
    EXPECT_FLOAT_EQ(frame[48], 0.4f);

    // With a 5 ms release, 9600 frames (200 ms) are ample for both voices to end.
    play(*fenra, 9600, {off(0, 48), off(0, 72)});
    ASSERT_FALSE(fenra->voice(0).active || fenra->voice(1).active);
    fenra->visualize(frame);
    const std::vector<float> shown(frame.begin(), frame.begin() + 48);
    EXPECT_GT(shown[0], 0.0f);
    // Rendering with no active voice must leave the displayed amplitudes untouched.
    play(*fenra, 256);
    fenra->visualize(frame);
    EXPECT_EQ(std::vector<float>(frame.begin(), frame.begin() + 48), shown);
}

} // namespace fenra_test
} // namespace quorl::stock::test::voices
