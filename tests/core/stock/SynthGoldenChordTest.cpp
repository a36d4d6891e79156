// Each synthesiser plays a held chord; the spectrum of a settled window, summed into
// third-octave bands, must stay within 0.1 dB of the levels recorded from the renderer as it
// was before its voices were reworked for speed. A faster voice may round differently, never
// sound different. Bands more than 70 dB under the chord's loudest band hold only leakage and
// rounding and are not compared.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock::test {
namespace {

using instrument::MidiEvent;
using Setting = std::pair<const char*, double>;

// The recorded tables hold raw FFT power with no normalising, so they are tied to this start and
// to the window length below. Changing either one shifts the levels, and all tables have to be
// measured again.
constexpr std::size_t kStart = 4800;    // 100 ms: past every attack
constexpr std::size_t kWindow = 32768;  // 0.68 s
// The loop in chordBands runs k from -15 to 13, which is 13 + 15 + 1 = 29 bands per channel. The
// loop limits, this count and the recorded tables have to change together.
constexpr int kBands = 29;              // centres 1000 * 2^(k/3) Hz for k = -15 .. 13
constexpr double kCompared = 70.0;      // dB under the loudest band
using Bands = std::array<double, kBands>;

// The left and right channels' band levels in dB, left first, of the held chord `notes`.
std::vector<double> chordBands(Device& device, std::initializer_list<int> notes) {
    realtime::DenormalFlush flush;
    // All notes start at frame 0 of the first block and no note-off is ever sent, so the keys stay
    // down beyond the end of the measured window.
    std::vector<MidiEvent> events;
    for (int note : notes) events.push_back({0, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(note), 100, 0.0f});
    // Each process call writes a full 128 frames, so the length is rounded up to a whole number of
    // blocks: 4800 + 32768 = 37568 frames becomes 294 blocks, or 37632 frames. Without the
    // rounding the last block would run past the end of the buffers.
    Stereo out((kStart + kWindow + 127) / 128 * 128);
    for (std::size_t at = 0; at < out.frames(); at += 128) {
        // Only the first block carries the note-ons. Passing them again would strike the chord
        // anew every 128 frames.
        const std::span<const MidiEvent> block = at == 0 ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>{};
        device.process(block, out.left.data() + at, out.right.data() + at, 128);
    }
    stretch::RealFft fft(kWindow);
    std::vector<float> windowed(kWindow);
    std::vector<std::complex<float>> bins(fft.bins());
    std::vector<double> levels;
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
        for (std::size_t i = 0; i < kWindow; ++i) {
            // A Hann window, 0 at i = 0 and 1 at i = 16384. The partials do not fit the window in
            // whole periods, and a plain cut would smear the loud ones across the quiet bands,
            // hiding what the synthesiser itself puts there.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWindow);
            windowed[i] = static_cast<float>((*channel)[kStart + i] * w);
        }
        fft.forward(windowed.data(), bins.data());
        for (int k = -15; k <= 13; ++k) {
            const double centre = 1000.0 * std::exp2(k / 3.0);
            // Bins are 48000 / 32768 = 1.46 Hz apart. The lowest band, centred on 31.25 Hz, spans
            // 27.84 to 35.08 Hz, which is bins 20 to 23. Both edges round up and the upper one is
            // excluded, so the next band begins at bin 24 and no bin is counted twice or skipped.
            // The highest band ends near 22627 Hz, below half the sample rate.
            const auto from = static_cast<std::size_t>(std::ceil(centre * std::exp2(-1.0 / 6.0) * kWindow / kRate));
            const auto to = static_cast<std::size_t>(std::ceil(centre * std::exp2(1.0 / 6.0) * kWindow / kRate));
            double power = 0.0;
            for (std::size_t b = from; b < to && b < bins.size(); ++b) power += std::norm(bins[b]);
            // The small addend keeps an empty band finite: zero power reads as -300 dB instead of
            // minus infinity.
            levels.push_back(10.0 * std::log10(power + 1e-30));
        }
    }
    return levels;
}

// Compares both channels' bands with the recorded ones; on a failure prints what was measured
// in the form the table takes.
void expectBands(const std::vector<double>& measured, const Bands& left, const Bands& right) {
    // Both channels lie in one vector, left first, so the right channel's band 0 is at index 29. A
    // wrong size leaves this function before anything is indexed.
    ASSERT_EQ(measured.size(), 2u * kBands);
    double loudest = -400.0;
    // One maximum is taken over both channels, so a band's loudness is judged against the whole
    // chord and not against its own side. The starting value lies under the -300 dB that an empty
    // band gives.
    for (const Bands* recorded : {&left, &right})
        for (double level : *recorded) loudest = std::max(loudest, level);
    bool same = true;
    for (int c = 0; c < 2; ++c) {
        const Bands& recorded = c == 0 ? left : right;
        for (int k = 0; k < kBands; ++k) {
            const double now = measured[static_cast<std::size_t>(c * kBands + k)];
            const double then = recorded[static_cast<std::size_t>(k)];
            // The recorded level decides whether a band counts, not the measured one, so the set
            // of compared bands is fixed by the tables. For the pinged Tovin the loudest band is
            // 48.751 dB and the limit -21.249 dB: band 5 is compared on the left (-19.381) but
            // skipped on the right (-21.630).
            if (then < loudest - kCompared) continue;
            // A NaN level makes this comparison false, so it fails the test instead of slipping
            // through.
            const bool near = std::fabs(now - then) <= 0.1;
            same = same && near;
            EXPECT_TRUE(near) << (c == 0 ? "left" : "right") << " band " << k << " at "
                              << 1000.0 * std::exp2((k - 15) / 3.0) << " Hz: " << now << " dB, recorded " << then;
        }
    }
    // The printout covers all 29 bands of each channel, including those the comparison skipped,
    // because a table needs every entry. Three decimals round by at most 0.0005 dB, far inside the
    // 0.1 dB tolerance.
    if (!same) {
        std::string text;
        for (int c = 0; c < 2; ++c) {
            text += "{";
            for (int k = 0; k < kBands; ++k) {
                char number[32];
                std::snprintf(number, sizeof number, "%s%.3f", k == 0 ? "" : ", ", measured[static_cast<std::size_t>(c * kBands + k)]);
                text += number;
            }
            text += "}\n";
        }
        ADD_FAILURE() << "measured bands, left then right:\n" << text;
    }
}

std::unique_ptr<Device> device(const char* id, std::initializer_list<Setting> settings) {
    auto made = makeDevice(id);
    // A Mavil gets a clock that stands at 0, so nothing it takes from the clock can differ between
    // runs. For other devices the cast gives null and the step is skipped.
    if (auto* mavil = dynamic_cast<Mavil*>(made.get())) mavil->setClock([]() noexcept { return 0.0; });
    for (const auto& [key, plain] : settings) set(*made, key, plain);
    return made;
}

TEST(SynthGoldenChord, MavilClassic) {
    // Two oscillators of four unison copies each into the 24 dB low pass.
    auto mavil = std::make_unique<Mavil>(Mavil::Edition::Classic);
    mavil->setClock([]() noexcept { return 0.0; });
    for (const auto& [key, plain] : std::initializer_list<Setting>{
             {"fx.halo", 0}, {"drift", 0}, {"b.on", 1}, {"a.unison", 4}, {"b.unison", 4}, {"filter", 1}})
        set(*mavil, key, plain);
    // At standard tuning these notes are about 130.8, 164.8, 196.0 and 261.6 Hz, one in each of
    // bands 6 to 9. Bands 0 to 5 lie under every fundamental, and their recorded levels here are
    // far below the comparison limit of 56.624 - 70 = -13.376 dB.
    expectBands(chordBands(*mavil, {48, 52, 55, 60}), 
                Bands{-64.599, -55.992, -57.612, -52.792, -45.468, -28.263, 56.624, 51.282, 53.200, 49.476, 44.026, 48.900, 50.730, 45.831, 45.441, 46.256, 44.188, 44.075, 42.253, 41.207, 40.043, 39.050, 37.369, 36.042, 33.021, 26.197, 17.275, 3.022, -38.432},
                Bands{-57.754, -53.416, -52.389, -46.787, -39.673, -23.421, 56.583, 55.471, 53.272, 49.820, 44.997, 51.050, 49.469, 45.930, 45.747, 46.036, 44.396, 42.820, 42.633, 41.483, 40.220, 38.911, 37.580, 35.818, 33.218, 26.360, 17.655, 3.286, -38.257});
}

TEST(SynthGoldenChord, Mavil2) {
    // Four sine operators in two phase-modulation pairs into the 24 dB low pass, at 1x.
    const std::initializer_list<Setting> tines{{"quality", 0},      {"fx.halo", 0},    {"op.b.on", 1},
                                               {"op.c.on", 1},      {"op.d.on", 1},    {"op.b.ratio", 5},
                                               {"op.c.out", 60},    {"op.d.ratio", 7}, {"pm.a.b", 50},
                                               {"pm.c.d", 35},      {"f1.type", 1},    {"f1.cutoff", 5000}};
    auto mavil = std::make_unique<Mavil>(Mavil::Edition::Modern);
    mavil->setClock([]() noexcept { return 0.0; });
    for (const auto& [key, plain] : tines) set(*mavil, key, plain);
    // The left and right tables are equal, so channels that drift more than 0.2 dB apart in a
    // compared band must fail on at least one side. The limit is -9.319 dB, which leaves bands 6
    // to 20 compared.
    expectBands(chordBands(*mavil, {48, 52, 55, 60}), 
                Bands{-62.796, -58.043, -53.722, -48.103, -37.604, -17.744, 59.106, 59.110, 59.111, 60.681, 45.071, 48.773, 51.880, 51.348, 49.631, 50.846, 50.065, 31.306, 40.223, 27.811, 8.538, -20.219, -49.028, -75.312, -82.096, -81.134, -77.667, -78.815, -77.797},
                Bands{-62.796, -58.043, -53.722, -48.103, -37.604, -17.744, 59.106, 59.110, 59.111, 60.681, 45.071, 48.773, 51.880, 51.348, 49.631, 50.846, 50.065, 31.306, 40.223, 27.811, 8.538, -20.219, -49.028, -75.312, -82.096, -81.134, -77.667, -78.815, -77.797});

    // Every wave, feedback, the body and a driven ladder after the low pass, at 4x.
    auto heavy = std::make_unique<Mavil>(Mavil::Edition::Modern);
    heavy->setClock([]() noexcept { return 0.0; });
    // The shared settings go in first because the second list overrides one of them: "quality" is
    // 0 in the first and 2 in the second. Swapping the loops would render this patch at the lower
    // quality.
    for (const auto& [key, plain] : tines) set(*heavy, key, plain);
    for (const auto& [key, plain] : std::initializer_list<Setting>{
             {"quality", 2}, {"op.e.on", 1}, {"op.f.on", 1}, {"op.e.wave", 1}, {"op.f.wave", 2}, {"pm.e.f", 40},
             {"pm.f.f", 30}, {"body.on", 1}, {"body.excite", 2}, {"f2.type", 6}, {"f2.drive", 40}})
        set(*heavy, key, plain);
    // Here band 28 still stands at -0.290 dB against a limit of -11.943 dB, so this patch checks
    // the top eight bands that the lighter one leaves out.
    expectBands(chordBands(*heavy, {48, 52, 55, 60}), 
                Bands{-32.905, -36.248, -53.417, -48.905, -32.762, -18.622, 58.045, 58.053, 58.057, 57.904, 20.783, 48.638, 48.540, 49.882, 50.376, 45.995, 47.651, 44.135, 45.823, 42.994, 43.635, 41.072, 38.352, 34.509, 28.622, 22.445, 15.260, 7.743, -0.290},
                Bands{-32.905, -36.248, -53.417, -48.905, -32.762, -18.622, 58.045, 58.053, 58.057, 57.904, 20.783, 48.638, 48.540, 49.882, 50.376, 45.995, 47.651, 44.135, 45.823, 42.994, 43.635, 41.072, 38.352, 34.509, 28.622, 22.445, 15.260, 7.743, -0.290});
}

TEST(SynthGoldenChord, Fenra) {
    auto fenra = device("stock:instrument:fenra", {{"partials", 48}});
    // 48 times the highest fundamental is about 12.6 kHz, inside band 26. The recorded levels drop
    // by more than 100 dB from there to band 27, so the top two bands are not compared.
    expectBands(chordBands(*fenra, {48, 52, 55, 60}), 
                Bands{-36.135, -36.137, -32.383, -32.945, -26.190, -10.697, 61.247, 61.189, 61.179, 62.923, 52.516, 58.323, 56.659, 54.013, 52.453, 51.395, 53.434, 49.900, 49.800, 49.407, 49.303, 46.679, 45.895, 45.329, 42.653, 39.777, 34.671, -72.743, -73.549},
                Bands{-37.462, -38.645, -34.593, -34.516, -28.604, -13.319, 58.622, 58.563, 58.553, 61.814, 55.141, 58.859, 58.121, 52.931, 51.853, 51.762, 53.004, 50.073, 49.768, 49.841, 49.295, 46.660, 45.792, 45.386, 42.841, 39.691, 35.220, -73.608, -74.353});
    // A bell morphing under the LFO, with the comb, stretch and the decay tilt.
    auto bell = device("stock:instrument:fenra", {{"partials", 48},
                                                   {"spectrum.b", 6},
                                                   {"morph.lfo", 60},
                                                   {"lfo.rate", 3},
                                                   {"comb", 40},
                                                   {"stretch", 30},
                                                   {"decaytilt", 40}});
    // The limit is 63.890 - 70 = -6.110 dB, so bands 4 to 24 are compared on both sides, two more
    // at the low end than for the plain patch.
    expectBands(chordBands(*bell, {48, 52, 55, 60}), 
                Bands{-22.440, -19.788, -17.539, -12.449, -1.409, 51.761, 61.719, 63.108, 60.196, 63.890, 55.319, 52.234, 56.353, 51.547, 51.817, 46.217, 44.206, 38.620, 35.879, 31.278, 26.554, 18.092, 12.825, 4.712, -4.289, -13.607, -22.949, -36.066, -51.895},
                Bands{-22.656, -19.995, -18.010, -13.790, -3.541, 49.136, 59.093, 60.483, 57.796, 63.075, 57.739, 54.919, 58.003, 50.481, 50.979, 46.953, 43.550, 39.228, 35.917, 31.329, 26.217, 18.611, 12.779, 3.840, -3.916, -14.324, -23.305, -35.948, -51.781});
}

TEST(SynthGoldenChord, Tovin) {
    // Struck once per note, the gate falling while the keys are held.
    auto pinged = device("stock:instrument:tovin", {});
    expectBands(chordBands(*pinged, {48, 52, 55, 60}), 
                Bands{-64.594, -59.948, -55.664, -49.960, -39.389, -19.381, 48.751, 45.805, 47.978, 42.041, -23.450, 27.941, 23.857, 25.597, 18.443, 19.655, 19.431, 16.552, 12.439, 7.656, 3.639, -4.860, -14.758, -23.351, -45.152, -60.669, -30.955, -36.370, -36.210},
                Bands{-65.905, -62.264, -58.119, -52.430, -41.862, -21.630, 46.656, 47.899, 43.726, 46.293, -19.029, 25.846, 25.951, 21.618, 22.399, 17.303, 18.693, 15.607, 13.304, 8.666, 4.270, -3.095, -12.685, -21.631, -41.285, -58.252, -31.359, -36.778, -36.603});
    // The gate following a held envelope, with a triangle-ish modulator and some order.
    auto sustained =
        device("stock:instrument:tovin", {{"ping", 0}, {"sustain", 100}, {"modshape", 30}, {"order", 20}, {"am", 30}});
    // The right channel's band 9, at 60.079 dB, sets the limit of -9.921 dB for both sides. Band
    // 10 falls below it in both channels and is skipped, although its neighbours are compared.
    expectBands(chordBands(*sustained, {48, 52, 55, 60}), 
                Bands{-56.337, -19.349, -40.455, -36.178, -33.120, -17.279, 59.177, 57.086, 60.069, 55.827, -18.074, 48.957, 46.863, 52.040, 48.763, 57.069, 59.107, 49.967, 57.327, 54.445, 55.745, 52.932, 47.397, 38.864, 24.447, 13.977, 2.928, -5.802, -24.558},
                Bands{-57.538, -17.351, -36.836, -40.590, -32.582, -19.713, 57.082, 59.181, 55.817, 60.079, -14.130, 46.862, 48.958, 48.776, 52.031, 54.710, 58.451, 47.992, 58.781, 54.841, 54.694, 54.502, 49.021, 42.467, 27.441, 15.968, 3.905, -4.716, -23.067});
}

} // namespace
} // namespace quorl::stock::test
