#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/stock/mavil/Envelope.h"
#include "tests/core/stock/mavil/ClassicFixture.h"

namespace quorl::stock::test::classic {
namespace {

using mavil::Envelope;

// Frames (steps) until the envelope leaves `stage`.
int stepsIn(Envelope& e, std::uint8_t stage, double a, double d, double s, double r) {
    int steps = 0;
    while (e.stage == stage && steps < 10'000'000) {
        e.step(a, d, s, r);
        ++steps;
    }
    return steps;
}

TEST(ClassicEnvelope, AttacksReachOneAtTheFramesTheCurveGives) {
    // 1.25 (1 - k^n) reaches 1 when k^n <= 0.2: n = ceil(ln 5 x attack x 48000 x 0.6).
    for (auto [ms, frames] : {std::pair{0.5, 24}, std::pair{4.0, 186}, std::pair{10.0, 464}}) {
        Envelope e;
        e.stage = Envelope::Attack;
        EXPECT_EQ(stepsIn(e, Envelope::Attack, ms / 1000.0, 0.3, 0.8, 0.35), frames) << ms;
        EXPECT_EQ(e.level, 1.0);
        EXPECT_EQ(e.stage, Envelope::Decay);
    }
}

TEST(ClassicEnvelope, DecayAndReleaseReachTheirThresholdsAtTheFormulasFrames) {
    struct Case {
        double seconds, sustain;
    };
    for (const Case& c : {Case{0.3, 0.8}, Case{0.05, 0.0}, Case{2.0, 0.5}, Case{0.0005, 0.25}}) {
        const double k = std::exp(-4.6 / (std::max(c.seconds, 0.001) * 48000.0));
        // Decay: (1 - s) k^n < 1e-5; release from the sustain level: s k^n < 1e-5 (from 1 when
        // the sustain is 0, so the release starts from the attack's top).
        const auto decayFrames = static_cast<int>(std::ceil(std::log(1e-5 / (1.0 - c.sustain)) / std::log(k)));
        Envelope e;
        e.stage = Envelope::Decay;
        e.level = 1.0;
        EXPECT_EQ(stepsIn(e, Envelope::Decay, 0.001, c.seconds, c.sustain, c.seconds), decayFrames) << c.seconds;
        EXPECT_EQ(e.level, c.sustain);
        const double from = c.sustain > 0.0 ? c.sustain : 1.0;
        e.level = from;
        e.stage = Envelope::Release;
        const auto releaseFrames = static_cast<int>(std::ceil(std::log(1e-5 / from) / std::log(k)));
        EXPECT_EQ(stepsIn(e, Envelope::Release, 0.001, c.seconds, c.sustain, c.seconds), releaseFrames) << c.seconds;
        EXPECT_EQ(e.level, 0.0);
    }
}

// The envelope with its exponentials taken out of the frame loop follows the plain formula,
// evaluated here every frame, through every stage and a sustain that moves.
TEST(ClassicEnvelope, PrecomputedRatesFollowTheFormulaEveryFrame) {
    Envelope fast;
    fast.stage = Envelope::Attack;
    int stage = 1;
    double level = 0.0;
    double worst = 0.0;
    const double a = 0.012, d = 0.2, r = 0.4;
    for (int frame = 0; frame < 80000; ++frame) {
        const double sustain = frame < 30000 ? 0.6 : 0.3;
        if (frame == 40000) {
            fast.stage = Envelope::Release;
            stage = 4;
        }
        switch (stage) {
        case 1:
            level += (1.25 - level) * (1.0 - std::exp(-1.0 / (std::max(a, 0.0003) * 48000.0 * 0.6)));
            if (level >= 1.0) level = 1.0, stage = 2;
            break;
        case 2:
            level = sustain + (level - sustain) * std::exp(-4.6 / (std::max(d, 0.001) * 48000.0));
            if (std::fabs(level - sustain) < 1e-5) level = sustain, stage = 3;
            break;
        case 3: level = sustain; break;
        case 4:
            level *= std::exp(-4.6 / (std::max(r, 0.001) * 48000.0));
            if (level < 1e-5) level = 0.0, stage = 0;
            break;
        default: level = 0.0; break;
        }
        const mavil::EnvelopeRates rates = mavil::EnvelopeRates::of(a, d, r);
        fast.step(rates, sustain);
        worst = std::max(worst, std::fabs(fast.level - level));
        ASSERT_EQ(fast.stage, stage) << frame;
    }
    EXPECT_LT(worst, 1e-6);
}

// A sine patch whose notes hold their level: every voice is a clean tone to measure.
std::unique_ptr<Mavil> sinePatch(std::initializer_list<Setting> more = {}) {
    auto device = classicMavil({{"a.shape", 0}, {"filter", 0}, {"drift", 0}, {"amp.sustain", 100}, {"amp.release", 2000}});
    for (const auto& [key, plain] : more) set(*device, key, plain);
    return device;
}

struct StealCase {
    const char* name;
    std::vector<MidiEvent> events;
    std::vector<int> sounding;
    int stolen;
};
void PrintTo(const StealCase& c, std::ostream* out) { *out << c.name; }

class ClassicSteal : public ::testing::TestWithParam<StealCase> {};

TEST_P(ClassicSteal, TheFifthNoteOfPolyFourTakesTheRightVoice) {
    const StealCase& c = GetParam();
    auto device = sinePatch({{"voice.poly", 4}});
    const Stereo out = run(*device, 16384 + 8000, c.events);
    const std::span<const float> window(out.left.data() + 8000, 16384);
    for (int note : c.sounding) EXPECT_GT(toneLevel(window, midiHz(note)), 0.02) << note;
    EXPECT_LT(toneLevel(window, midiHz(c.stolen)), 1e-4) << c.stolen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassicSteal,
    ::testing::Values(
        StealCase{"OldestHeld",
                  {at(0, noteOn(0, 48)), at(1000, noteOn(0, 55)), at(2000, noteOn(0, 62)), at(3000, noteOn(0, 69)),
                   at(5000, noteOn(0, 76))},
                  {55, 62, 69, 76},
                  48},
        StealCase{"ReleasedBeforeHeld",
                  {at(0, noteOn(0, 48)), at(1000, noteOn(0, 55)), at(2000, noteOn(0, 62)), at(3000, noteOn(0, 69)),
                   at(4000, noteOff(0, 55)), at(5000, noteOn(0, 76))},
                  {48, 62, 69, 76},
                  55}),
    [](const ::testing::TestParamInfo<StealCase>& info) { return std::string(info.param.name); });

// The full poly count of 24 held notes and a 25th: the oldest voice fades out over 96 frames
// (gone 96 frames after the steal, still there 88 frames after it) without a click.
TEST(ClassicVoices, AStolenVoiceFadesOverNinetySixFramesWithoutAClick) {
    for (auto [offset, counted] : {std::pair{20u, 24.0f}, std::pair{40u, 25.0f}}) {
        auto device = sinePatch({{"voice.poly", 24}});
        std::vector<MidiEvent> events;
        for (std::uint8_t note = 36; note < 60; ++note) events.push_back(at(0, noteOn(0, note, 64)));
        const std::uint32_t steal = 75 * 128 + offset;
        events.push_back(at(steal, noteOn(0, 84, 64)));
        const Stereo out = run(*device, 76 * 128, events);
        EXPECT_EQ(voiceCount(*device), counted) << offset;
        const auto largestStep = [&](std::size_t from, std::size_t to) {
            float step = 0.0f;
            for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(out.left[i] - out.left[i - 1]));
            return step;
        };
        const float steady = largestStep(4800, steal);
        EXPECT_LE(largestStep(steal, out.frames()), 2.0f * steady) << offset;
    }
}

struct MonoCase {
    const char* name;
    double mode;
};
class ClassicMono : public ::testing::TestWithParam<MonoCase> {};

// Seventeen keys: the last is never remembered, so letting it go moves the voice to the
// sixteenth instead of releasing it.
TEST_P(ClassicMono, ASeventeenthKeyIsNotRemembered) {
    auto device = sinePatch({{"voice.mode", GetParam().mode}});
    std::vector<MidiEvent> events;
    for (std::uint8_t i = 0; i < 17; ++i) events.push_back(at(i * 256u, noteOn(0, static_cast<std::uint8_t>(40 + i))));
    events.push_back(at(17 * 256, noteOff(0, 56)));
    const Stereo out = run(*device, 17 * 256 + 4000 + 16384, events);
    const std::span<const float> window(out.left.data() + 17 * 256 + 4000, 16384);
    EXPECT_NEAR(cents(frequencyOf(window, 150, 300), midiHz(55)), 0.0, 0.5);
    EXPECT_EQ(voiceCount(*device), 1.0f);
}

// C then E, then E let go: the voice returns to C; Mono restarts the envelopes' attack (the
// level rises from the sustain toward 1 again), Legato keeps them where they are.
TEST_P(ClassicMono, LettingTheTopKeyGoReturnsToTheKeyBelow) {
    const bool mono = GetParam().mode == 1.0;
    auto device = sinePatch({{"voice.mode", GetParam().mode}, {"amp.sustain", 40}, {"amp.decay", 30}});
    const Stereo out = run(*device, 48000, {at(0, noteOn(0, 60)), at(12000, noteOn(0, 64)), at(24000, noteOff(0, 64))});
    const float held = levelOf(out.left, 22000, 2000);
    const float after = levelOf(out.left, 24000, 1200);
    if (mono) EXPECT_GT(after, 2.0f * held);
    else EXPECT_NEAR(after, held, 0.02f * held);
    EXPECT_NEAR(cents(frequencyOf({out.left.data() + 30000, 16384}, 200, 400), midiHz(60)), 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Modes, ClassicMono, ::testing::Values(MonoCase{"Mono", 1.0}, MonoCase{"Legato", 2.0}),
                         [](const ::testing::TestParamInfo<MonoCase>& info) { return std::string(info.param.name); });

TEST(ClassicVoices, TheSustainPedalHoldsReleasedNotesUntilItLifts) {
    auto device = sinePatch({{"amp.release", 20}});
    const Stereo out = run(*device, 30000,
                           {at(0, controller(0, 64, 127)), at(0, noteOn(0, 60)), at(2000, noteOff(0, 60)),
                            at(20000, controller(0, 64, 0))});
    EXPECT_NEAR(levelOf(out.left, 18000, 2000), levelOf(out.left, 1000, 1000), 1e-3f);
    EXPECT_EQ(levelOf(out.left, 26000, 4000), 0.0f);
    EXPECT_EQ(voiceCount(*device), 0.0f);
}

TEST(ClassicVoices, BendSpansMinusOneToJustBelowOne) {
    for (auto [low, high, semitones] : {std::tuple{0, 0, -2.0}, std::tuple{127, 127, 2.0 * 8191.0 / 8192.0},
                                        std::tuple{0, 64, 0.0}}) {
        auto device = sinePatch();
        const Stereo out = run(*device, 4000 + 48000,
                               {at(0, bendEvent(static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high))),
                                at(0, noteOn(0, 69))});
        const double hz = frequencyOf({out.left.data() + 4000, 48000}, 350, 550);
        EXPECT_NEAR(cents(hz, 440.0), 100.0 * semitones, 0.005) << low << " " << high;
    }
}

// A voice reused after a comb note must not ring the old note: with every source off, the new
// note is exact silence.
TEST(ClassicVoices, AReusedVoiceAfterACombNoteStartsSilent) {
    auto device = classicMavil({{"filter", 7}, {"resonance", 100}, {"cutoff", 200}, {"amp.release", 1}, {"drift", 0}});
    const Stereo first = run(*device, 6000, {at(0, noteOn(0, 60)), at(4000, noteOff(0, 60))});
    ASSERT_GT(levelOf(first.left, 3000, 1000), 0.01f);
    EXPECT_EQ(voiceCount(*device), 0.0f);
    set(*device, "a.on", 0);
    const Stereo second = run(*device, 4000, {at(0, noteOn(0, 60))});
    EXPECT_EQ(voiceCount(*device), 1.0f);
    EXPECT_EQ(peak(second.left), 0.0f);
    EXPECT_EQ(peak(second.right), 0.0f);
}

} // namespace
} // namespace quorl::stock::test::classic

namespace quorl::stock::test::classic {
namespace {

// Glide 100 ms: three time constants of 33 ms, so a mono voice covers about 95 % of an octave
// in 100 ms and arrives well within a cent after 400 ms. The glide starts from the last note
// played.
TEST(ClassicVoices, GlideCoversNinetyFivePercentInItsTime) {
    auto device = sinePatch({{"voice.mode", 1}, {"voice.glide", 100}});
    const std::uint32_t second = 9600;
    const Stereo out = run(*device, second + 19200 + 8192, {at(0, noteOn(0, 60)), at(second, noteOn(0, 72))});
    const double expected = 60.0 + 12.0 * (1.0 - std::exp(-(4800.0 / 48000.0) / 0.033));
    const double midway = frequencyOf({out.left.data() + second + 4800 - 512, 1024}, midiHz(66), midiHz(74));
    EXPECT_NEAR(69.0 + 12.0 * std::log2(midway / 440.0), expected, 0.15);
    const double arrived = frequencyOf({out.left.data() + second + 19200, 8192}, midiHz(71), midiHz(73));
    EXPECT_NEAR(cents(arrived, midiHz(72)), 0.0, 1.0);
}

} // namespace
} // namespace quorl::stock::test::classic
