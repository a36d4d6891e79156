#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/core/stock/mavil/ClassicFixture.h"

namespace quorl::stock::test::classic {
namespace {

struct EngineCase {
    const char* name;
    std::vector<Setting> settings;
    int lowest, highest;
    // Frames and periods the engine needs before its pitch settles.
    std::size_t settle;
    std::size_t periods = 3;
    std::size_t window = 4096;
};
void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }

class ClassicPitch : public ::testing::TestWithParam<EngineCase> {};

// Every note of the keyboard, one device per engine: a note, a settled window of at least ten
// periods (4096 frames at least), then the next note after a reset. The plucked string is flat
// by its loop filter's phase delay unless the read tap gives it back, and a short lossy loop
// rings below even that unless its pole is put on the note; it is measured bright and long
// (shape and warp at 100) from eight periods after the pluck, since a high string dies within a
// few milliseconds, over notes 7 to 120: below note 7 the line's 4000 frames clamp the period.
// The bowed string builds its stick-slip cycle up over some forty periods (three seconds on its
// lowest note) and jitters with the bow's noise: it is measured over a second after a settling
// second and forty periods, from note 7 to note 112, the loop's lengths of 8 to 4000 frames.
// On short loops, where the stick-slip cycle strays most from the loop's linear pitch, how far
// it strays depends on the friction curve (warp): the string is checked again at full warp and
// full brightness (shape).
TEST_P(ClassicPitch, EveryNoteIsWithinOneCent) {
    const EngineCase& c = GetParam();
    auto device = classicMavil({{"drift", 0}, {"a.detune", 0}, {"a.unison", 1}, {"filter", 0}, {"amp.sustain", 100}});
    for (const auto& [key, plain] : c.settings) set(*device, key, plain);
    double worst = 0.0;
    int worstNote = -1;
    for (int note = c.lowest; note <= c.highest; ++note) {
        const double hz = midiHz(note);
        const auto period = static_cast<std::size_t>(std::ceil(kRate / hz));
        const std::size_t window = std::max<std::size_t>(c.window, 10 * period);
        const std::size_t start = c.settle + c.periods * period;
        const Stereo out = run(*device, start + window, {at(0, noteOn(0, static_cast<std::uint8_t>(note), 100))});
        const double measured = frequencyOf({out.left.data() + start, window}, hz * 0.944, hz * 1.059);
        const double error = cents(measured, hz);
        EXPECT_LT(std::fabs(error), 1.0) << c.name << " note " << note << ": " << measured << " Hz";
        if (std::fabs(error) > std::fabs(worst)) worst = error, worstNote = note;
        device->reset();
    }
    std::printf("%s: worst %+.4f cents at note %d\n", c.name, worst, worstNote);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ClassicPitch,
    ::testing::Values(EngineCase{"Analog", {{"a.engine", 0}}, 0, 127, 512},
                      EngineCase{"Spectral", {{"a.engine", 1}}, 0, 127, 512},
                      EngineCase{"FmAtRatioOne", {{"a.engine", 2}, {"a.shape", 10}}, 0, 127, 512},
                      EngineCase{"Pluck", {{"a.engine", 3}, {"a.warp", 100}, {"a.shape", 100}}, 7, 120, 0, 8},
                      EngineCase{"Modal", {{"a.engine", 4}, {"a.warp", 100}}, 0, 127, 512},
                      EngineCase{"Bowed", {{"a.engine", 6}}, 7, 112, 48000, 40, 48000},
                      EngineCase{"BowedAtFullWarpAndShape", {{"a.engine", 6}, {"a.warp", 100}, {"a.shape", 100}}, 60, 112,
                                 48000, 40, 48000}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// Band limits: the richer table of a crossfade never holds a harmonic above half the frame
// rate, so nothing folds back. (Chosen at 0.45 of the rate, as first designed, a saw at 2135 Hz
// held a folded component at -33 dB.) Each window holds 40 bins between harmonics and the
// Blackman-Harris window's leakage lies below -92 dB, far under the bar.
TEST(ClassicAliasing, AnalogAndSpectralFoldNothingBackAtTheMendedLevelChoice) {
    for (int engine : {0, 1}) {
        for (double shape : {0.0, 50.0, 100.0}) {
            auto device = classicMavil({{"a.engine", static_cast<double>(engine)}, {"a.shape", shape}, {"a.warp", 0},
                                        {"filter", 0}, {"heat", 0}, {"drift", 0}, {"a.unison", 1}, {"amp.sustain", 100}});
            std::array<double, 8> worstPerOctave{};
            worstPerOctave.fill(-300.0);
            for (int note = 24; note <= 108; ++note) {
                const double hz = midiHz(note);
                std::size_t window = 4096;
                while (static_cast<double>(window) * hz / kRate < 40.0) window *= 2;
                const Stereo out = run(*device, 1024 + window, {at(0, noteOn(0, static_cast<std::uint8_t>(note), 127))});
                const Spectrum s = spectrumOf({out.left.data() + 1024, window}, 1, Window::BlackmanHarris);
                const double fundamental = s.magnitude[static_cast<std::size_t>(std::lround(s.bin(hz)))];
                const double spacing = s.bin(hz);
                double worst = 0.0;
                for (std::size_t k = static_cast<std::size_t>(s.bin(20.0)); k <= static_cast<std::size_t>(s.bin(20000.0)); ++k) {
                    const double harmonic = std::round(static_cast<double>(k) / spacing);
                    if (harmonic >= 1.0 && std::fabs(static_cast<double>(k) - harmonic * spacing) <= 8.0) continue;
                    worst = std::max(worst, s.magnitude[k]);
                }
                const double db = 20.0 * std::log10(std::max(worst, 1e-300) / fundamental);
                EXPECT_LE(db, -60.0) << (engine == 0 ? "Analog" : "Spectral") << " shape " << shape << " note " << note;
                const auto octave = static_cast<std::size_t>((note - 24) / 12);
                worstPerOctave[octave] = std::max(worstPerOctave[octave], db);
                device->reset();
            }
            std::printf("%s shape %3.0f, worst non-harmonic component per octave from note 24 (dB):",
                        engine == 0 ? "Analog  " : "Spectral", shape);
            for (double db : worstPerOctave) std::printf(" %6.1f", db);
            std::printf("\n");
        }
    }
}

// The calibrated level: a 440 Hz sine from oscillator A at the default level, centred, under
// the sustained amplitude envelope, the voice scale and the default volume of -4 dB.
TEST(ClassicLevel, NoteSixtyNineGivesTheCalibratedSineAtBothVelocities) {
    for (auto [velocity, scale] : {std::pair{127, 1.0}, std::pair{64, 0.587202}}) {
        auto device = classicMavil({{"a.shape", 0}, {"filter", 0}, {"drift", 0}, {"volume", -4}});
        const Stereo out = run(*device, 31200 + 4800, {at(0, noteOn(0, 69, static_cast<std::uint8_t>(velocity)))});
        for (const std::vector<float>* channel : {&out.left, &out.right})
            EXPECT_NEAR(levelOf(*channel, 31200, 4800), 0.071385 * scale, 0.002 * 0.071385 * scale) << velocity;
        EXPECT_NEAR(frequencyOf({out.left.data() + 31200, 4800}, 400, 480), 440.0, 0.05);
    }
}

// Decaying tails end in exact zeros (the render holds the denormal flush, and no state keeps a
// value it cannot lose), and the voice count returns to 0 once the notes end.
TEST(ClassicTails, APluckHeldAMinuteAndAReleasedModalNoteEndInExactSilence) {
    constexpr std::size_t kMinute = 60 * 48000;
    auto pluck = classicMavil({{"a.engine", 3}});
    const Stereo held = run(*pluck, kMinute, {at(0, noteOn(0, 48))});
    EXPECT_GT(levelOf(held.left, 0, 4800), 0.01f);
    EXPECT_EQ(levelOf(held.left, kMinute - 48000, 48000), 0.0f);
    EXPECT_EQ(levelOf(held.right, kMinute - 48000, 48000), 0.0f);
    EXPECT_EQ(voiceCount(*pluck), 1.0f);
    run(*pluck, 48000, {at(0, noteOff(0, 48))});
    EXPECT_EQ(voiceCount(*pluck), 0.0f);

    auto modal = classicMavil({{"a.engine", 4}, {"a.warp", 100}});
    const Stereo rung = run(*modal, kMinute + 4800, {at(0, noteOn(0, 60)), at(4800, noteOff(0, 60))});
    EXPECT_GT(levelOf(rung.left, 0, 4800), 0.01f);
    EXPECT_EQ(levelOf(rung.left, kMinute - 48000, 48000), 0.0f);
    EXPECT_EQ(levelOf(rung.right, kMinute - 48000, 48000), 0.0f);
    EXPECT_EQ(voiceCount(*modal), 0.0f);
}

// "LFO 1 Rate" scales the voice's own LFO 1 by 2^sum: a square LFO on the amplitude gates the
// note, and a full mod wheel on the rate doubles the gating.
TEST(ClassicModulation, TheLfoRateDestinationScalesTheRateByTwoToTheSum) {
    for (auto [wheel, expected] : {std::pair{0, 10}, std::pair{127, 20}}) {
        auto device = classicMavil({{"lfo1.shape", 3}, {"lfo1.rate", 5}, {"lfo1.delay", 0}, {"lfo1.mode", 0},
                                    {"mod1.source", 1}, {"mod1.dest", 18}, {"mod1.amount", 100}, {"mod2.source", 8},
                                    {"mod2.dest", 20}, {"mod2.amount", 100}, {"amp.sustain", 100}, {"drift", 0}});
        const Stereo out = run(*device, 48000 + 480,
                               {at(0, controller(0, 1, static_cast<std::uint8_t>(wheel))), at(0, noteOn(0, 69))});
        // Chunks of 16 frames are either gated (exact zeros) or open; count the changes.
        int changes = 0;
        bool open = true;
        for (std::size_t chunk = 480; chunk + 16 <= out.frames(); chunk += 16) {
            const bool now = levelOf(out.left, chunk, 16) > 0.0f;
            changes += now != open ? 1 : 0;
            open = now;
        }
        EXPECT_NEAR(changes, expected, 1) << wheel;
    }
}

// A patch that runs every engine, unison, orbit, sub, noise, drive, comb and the matrix renders
// the same bits twice.
TEST(ClassicRender, TwoRunsAreBitIdentical) {
    const auto render = [] {
        auto device = classicMavil({{"a.engine", 0}, {"a.unison", 5}, {"b.on", 1}, {"b.engine", 3}, {"c.on", 1},
                                    {"c.engine", 6}, {"orbit", 40}, {"sub", 50}, {"noise", 20}, {"heat", 30},
                                    {"filter", 7}, {"lfo1.mode", 1}, {"mod1.source", 10}, {"mod1.dest", 14},
                                    {"mod1.amount", 30}});
        std::vector<MidiEvent> events;
        for (std::uint8_t i = 0; i < 6; ++i) events.push_back(at(i * 700u, noteOn(0, static_cast<std::uint8_t>(50 + 5 * i))));
        events.push_back(at(4000, bendEvent(0, 90)));
        events.push_back(at(6000, noteOff(0, 55)));
        return run(*device, 12000, events);
    };
    const Stereo first = render();
    const Stereo second = render();
    EXPECT_GT(peak(first.left), 0.01f);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

} // namespace
} // namespace quorl::stock::test::classic

namespace quorl::stock::test::classic {
namespace {

// Every engine under every filter type at the ends of the keyboard, with the matrix pushing
// pitch, cutoff, resonance, drive and shapes to their limits: the output stays finite (an
// increment past half a cycle per frame, a clamped loop or a mode above the band must not turn
// into a NaN that the output stage would carry on forever).
TEST(ClassicRender, ExtremeSettingsStayFinite) {
    for (int engine = 0; engine < 7; ++engine) {
        auto device = classicMavil({{"a.engine", static_cast<double>(engine)}, {"b.on", 1}, {"b.engine", static_cast<double>((engine + 2) % 7)},
                                    {"a.unison", 8}, {"a.warp", 100}, {"a.shape", 100}, {"orbit", 100}, {"heat", 100},
                                    {"sub", 100}, {"noise", 100}, {"resonance", 100}, {"mod1.source", 6}, {"mod1.dest", 0},
                                    {"mod1.amount", 100}, {"mod2.source", 6}, {"mod2.dest", 14}, {"mod2.amount", 100},
                                    {"mod3.source", 8}, {"mod3.dest", 20}, {"mod3.amount", 100}, {"mod4.source", 6},
                                    {"mod4.dest", 4}, {"mod4.amount", -100}});
        for (int filter = 0; filter < 8; ++filter) {
            set(*device, "filter", filter);
            const Stereo out = run(*device, 2048,
                                   {at(0, controller(0, 1, 127)), at(0, noteOn(0, 0, 127)), at(0, noteOn(0, 127, 127)),
                                    at(0, bendEvent(127, 127)), at(1024, noteOff(0, 0))});
            for (const std::vector<float>* channel : {&out.left, &out.right})
                ASSERT_TRUE(std::all_of(channel->begin(), channel->end(), [](float v) { return std::isfinite(v); }))
                    << "engine " << engine << " filter " << filter;
            device->reset();
        }
    }
}

} // namespace
} // namespace quorl::stock::test::classic
