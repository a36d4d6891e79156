#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/stock/mavil/VardelCurve.h"
#include "core/stock/mavil/VardelFilters.h"
#include "tests/core/stock/mavil/VardelFixture.h"

namespace quorl::stock::test::vardel {
namespace {

using classic::at;
using classic::run;

// Renders one frame at a time at Eco (one sample per frame), recording operator A's envelope.
std::vector<double> levels(Rig& rig, int frames, int releaseAt = -1) {
    std::vector<double> out;
    realtime::DenormalFlush flush;
    for (int i = 0; i < frames; ++i) {
        if (i == releaseAt) rig.send(noteOff(0, rig.engine->voice(0).note));
        rig.engine->render(rig.left.data(), rig.right.data(), 1, false);
        out.push_back(rig.engine->voice(0).envelopes[0].level);
    }
    return out;
}

struct StageCase {
    double timeMs, curve;
    std::uint8_t note, velocity;
    double velTime, keyTime;
    double threshold;  // fraction of stage 1's level
    std::size_t frame;  // first frame at or above it, counted from 1
};

// Stage 1 rises to 100 %: linear it crosses half way at half its time; a curve of 50 % gives
// 1 - (1 - x)^3.5, so 0.9116 at half time; velocity 127 with 100 % velocity time stretches by
// 2^1.5 (480 -> 1358 samples), two octaves up with 100 % key time shortens by 2^1.5 (-> 170).
TEST(VardelEnvelopes, StagesReachTheirLevelsAtTheComputedFrames) {
    for (const StageCase c : {StageCase{10, 0, 60, 100, 0, 0, 0.5, 240}, StageCase{10, 0, 60, 100, 0, 0, 1.0, 480},
                              StageCase{10, 50, 60, 100, 0, 0, 0.9116, 240},
                              StageCase{10, 0, 60, 127, 100, 0, 1.0, 1358},
                              StageCase{10, 0, 84, 100, 0, 100, 1.0, 170}}) {
        Rig rig;
        for (const Setting& s : {Setting{"quality", 0}, Setting{"op.a.env.1.time", c.timeMs},
                                Setting{"op.a.env.1.curve", c.curve}, Setting{"op.a.env.veltime", c.velTime},
                                Setting{"op.a.env.keytime", c.keyTime}})
            set(*rig.device, s.first, s.second);
        rig.note(c.note, c.velocity);
        const std::vector<double> x = levels(rig, 2000);
        const std::size_t reached = classic::crossing(x, c.threshold - 1e-4, true) + 1;
        EXPECT_NEAR(static_cast<double>(reached), static_cast<double>(c.frame), 1.0) << c.timeMs << " " << c.curve;
    }
}

// Three stages of 1 ms with sustain 3 and loop 2: stages 2 and 3 repeat while held; a release
// then runs down; without a sustain stage the voice ends with the key held.
TEST(VardelEnvelopes, LoopsHoldsAndReleases) {
    Rig rig;
    for (const Setting& s : {Setting{"quality", 0}, Setting{"op.a.env.stages", 3}, Setting{"op.a.env.sustain", 3},
                            Setting{"op.a.env.loop", 2}, Setting{"op.a.env.1.time", 1}, Setting{"op.a.env.2.time", 1},
                            Setting{"op.a.env.3.time", 1}, Setting{"op.a.env.2.level", 20},
                            Setting{"op.a.env.3.level", 80}, Setting{"op.a.env.release", 10}})
        set(*rig.device, s.first, s.second);
    rig.note(60);
    std::vector<int> stages;
    realtime::DenormalFlush flush;
    for (int i = 0; i < 48 * 12 - 1; ++i) {  // twelve segments of 48 samples, the last one short
        rig.engine->render(rig.left.data(), rig.right.data(), 1, false);
        const int stage = rig.engine->voice(0).envelopes[0].stage;
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
    rig.send(noteOff(0, 60));
    levels(rig, 480 + 2);
    EXPECT_EQ(rig.engine->voice(0).state, 0);

    Rig none;
    set(*none.device, "quality", 0);
    set(*none.device, "op.a.env.sustain", 0);
    none.note(60);
    none.blocks(static_cast<int>((0.005 + 0.3 + 0.3) * 48000 / 128) + 2);
    EXPECT_EQ(none.engine->active(), 0u);
}

// The strike pulse: shorter for higher notes and harder strikes, 9 samples at the least.
TEST(VardelVoices, StrikeLengths) {
    struct Case {
        std::uint8_t note, velocity;
        std::int32_t length;
    };
    for (const Case c : {Case{60, 100, 47}, Case{108, 127, 9}, Case{24, 13, 288}}) {
        Rig rig;
        rig.note(c.note, c.velocity);
        EXPECT_EQ(rig.engine->voice(0).strikeLength, c.length) << int(c.note);
    }
}

// Synthetic seconds: three blocks in a row over 60 % of the block drop the limit to
// max(min(n, limit), 4) - 2 and steal down to it; offline blocks are never governed.
TEST(VardelGovernor, OverBudgetBlocksLowerTheLimitAndSteal) {
    struct Case {
        int voices;
        std::int32_t limit;
        int stolen;
    };
    for (const Case c : {Case{10, 8, 2}, Case{3, 2, 1}}) {
        Rig rig;
        for (int i = 0; i < c.voices; ++i) rig.note(static_cast<std::uint8_t>(40 + i));
        rig.engine->governor(0.9, 1.0, false);
        rig.engine->governor(0.9, 1.0, false);
        EXPECT_EQ(rig.engine->voiceLimit(), 32);
        rig.engine->governor(0.9, 1.0, false);
        EXPECT_EQ(rig.engine->voiceLimit(), c.limit);
        EXPECT_EQ(rig.fading(), c.stolen);
        // The oldest go first.
        for (int slot = 0; slot < c.stolen; ++slot) EXPECT_EQ(rig.engine->voice(slot).fading, 1) << slot;
    }
    Rig offline;
    for (int i = 0; i < 10; ++i) offline.note(static_cast<std::uint8_t>(40 + i));
    for (int i = 0; i < 10; ++i) offline.engine->governor(5.0, 1.0, true);
    EXPECT_EQ(offline.engine->voiceLimit(), 32);
    EXPECT_EQ(offline.fading(), 0);

    // Two over-budget blocks and a calm one start the count again; 100 calm blocks give one back.
    Rig calm;
    for (int i = 0; i < 3; ++i) calm.engine->governor(0.9, 1.0, false);
    EXPECT_EQ(calm.engine->voiceLimit(), 2);
    calm.engine->governor(0.9, 1.0, false);
    calm.engine->governor(0.9, 1.0, false);
    calm.engine->governor(0.4, 1.0, false);
    calm.engine->governor(0.9, 1.0, false);
    EXPECT_EQ(calm.engine->voiceLimit(), 2);
    for (int i = 0; i < 99; ++i) calm.engine->governor(0.1, 1.0, false);
    EXPECT_EQ(calm.engine->voiceLimit(), 2);
    calm.engine->governor(0.1, 1.0, false);
    EXPECT_EQ(calm.engine->voiceLimit(), 3);
}

// The device times its operator engine with its clock: a clock that reads a second per call
// makes every rendered block over budget, so the third block steals down to the limit.
struct SlowClock {
    static inline double now = 0.0;
    static double read() noexcept { return now += 0.5; }
};
TEST(VardelGovernor, TheDeviceGovernsALiveRenderButNotAnOfflineOne) {
    for (const bool offline : {false, true}) {
        auto device = vardelMavil();
        device->setClock(&SlowClock::read);
        device->setOffline(offline);
        std::vector<MidiEvent> notes;
        for (std::uint8_t i = 0; i < 10; ++i) notes.push_back(noteOn(0, static_cast<std::uint8_t>(50 + i)));
        run(*device, 128, notes);
        run(*device, 128 * 2 + 256);  // two more blocks, then the stolen voices' 2 ms fade
        EXPECT_EQ(classic::voiceCount(*device), offline ? 10.0f : 8.0f);
    }
}

// The 25th held note at 24 voices fades the oldest out in 2 ms at every quality; the output
// takes no larger step than the steady chord does.
TEST(VardelVoices, AStolenVoiceFadesWithoutAClick) {
    for (int quality = 0; quality < 3; ++quality) {
        auto device = vardelMavil({{"voice.poly", 24}, {"quality", quality}});
        std::vector<MidiEvent> notes;
        for (std::uint8_t i = 0; i < 24; ++i) notes.push_back(at(0, noteOn(0, static_cast<std::uint8_t>(36 + 2 * i))));
        notes.push_back(at(24000, noteOn(0, 100)));
        const Stereo out = run(*device, 24000 + 2048, notes);
        auto largestStep = [&](std::size_t from, std::size_t to) {
            float step = 0.0f;
            for (std::size_t i = from; i < to; ++i) step = std::max(step, std::fabs(out.left[i] - out.left[i - 1]));
            return step;
        };
        const float steady = largestStep(20000, 24000);
        EXPECT_LE(largestStep(24000, 24000 + 2048), 2.0f * steady) << quality;
        EXPECT_EQ(classic::voiceCount(*device), 24.0f);
    }
}

// MPE: a member channel's bend moves only its own voices, by "mpe.bend"; a bend sent before a
// note-on on its channel is cleared by that note's start and waits for the next bend.
TEST(VardelMpe, MemberChannelBendAndPressureStayOnTheirChannel) {
    Rig rig;
    set(*rig.device, "mpe", 1);
    rig.note(60, 100, 1);
    rig.note(64, 100, 2);
    rig.send(MidiEvent{0, MidiEvent::kPitchBend, 3, 0, 127, 0.0f});
    rig.note(67, 100, 3);
    rig.send(MidiEvent{0, MidiEvent::kPitchBend, 1, 0, 96, 0.0f});  // (96 x 128 - 8192) / 8192 = 0.5
    rig.send(MidiEvent{0, MidiEvent::kChannelPressure, 2, 0, 127, 0.0f});
    EXPECT_DOUBLE_EQ(rig.engine->voice(0).channelBend, 24.0);
    EXPECT_DOUBLE_EQ(rig.engine->voice(1).channelBend, 0.0);
    EXPECT_DOUBLE_EQ(rig.engine->voice(2).channelBend, 0.0);
    EXPECT_DOUBLE_EQ(rig.engine->voice(1).pressure, 1.0);
    EXPECT_DOUBLE_EQ(rig.engine->voice(0).pressure, 0.0);

    // Heard: +2 semitones at "mpe.bend" 48 on the member channel.
    auto device = vardelMavil({{"mpe", 1}});
    steadyTone(*device);
    const std::uint32_t bend = 8192 + 8192 / 24;  // 2 / 48 of full deflection
    const Stereo out = run(*device, 14400, {at(0, MidiEvent{0, MidiEvent::kNoteOn, 1, 69, 100, 0.0f}),
                                            at(64, MidiEvent{0, MidiEvent::kPitchBend, 1,
                                                             static_cast<std::uint8_t>(bend & 127),
                                                             static_cast<std::uint8_t>(bend >> 7), 0.0f})});
    const double hz = classic::frequencyOf(std::span<const float>(out.left.data() + 2400, 12000), 400, 600);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 200.0, 1.0);
}

// A ringing body and a self-oscillating ladder end in exact silence once the note is over.
TEST(VardelTails, BodyAndLadderEndInExactZero) {
    auto device = vardelMavil({{"quality", 0}, {"body.on", 1}, {"body.decay", 100}, {"body.excite", 2},
                               {"f1.type", 6}, {"f1.resonance", 100}, {"f1.cutoff", 2000}});
    run(*device, 4800, {at(0, noteOn(0, 48)), at(2400, noteOff(0, 48))});
    bool silent = false;
    for (int block = 0; block < 60 * 48000 / 4096 && !silent; ++block) {
        const Stereo out = run(*device, 4096);
        silent = std::all_of(out.left.begin(), out.left.end(), [](float v) { return v == 0.0f; }) &&
                 std::all_of(out.right.begin(), out.right.end(), [](float v) { return v == 0.0f; }) &&
                 classic::voiceCount(*device) == 0.0f;
    }
    EXPECT_TRUE(silent);
}

// The pedal holds note-offs and lets them go lowest first; Legato moves the held voice to a new
// key and back; Mono fades it and starts afresh, returning to the first key on release.
TEST(VardelNotes, PedalLegatoAndMono) {
    Rig pedal;
    pedal.note(64);
    pedal.note(60);
    pedal.send(controller(0, 64, 127));
    pedal.send(noteOff(0, 64));
    pedal.send(noteOff(0, 60));
    EXPECT_EQ(pedal.engine->voice(0).gate, 1);
    pedal.send(controller(0, 64, 0));
    EXPECT_EQ(pedal.engine->voice(0).gate, 0);
    EXPECT_EQ(pedal.engine->voice(1).gate, 0);

    Rig legato;
    set(*legato.device, "voice.mode", 2);
    legato.note(60);
    legato.note(67, 100, 3);
    EXPECT_EQ(legato.engine->active(), 1u);
    EXPECT_EQ(legato.engine->voice(0).target, 67.0);
    EXPECT_EQ(legato.engine->voice(0).channel, 3);
    legato.send(noteOff(0, 67));
    EXPECT_EQ(legato.engine->voice(0).target, 60.0);
    EXPECT_EQ(legato.engine->voice(0).gate, 1);

    Rig mono;
    set(*mono.device, "voice.mode", 1);
    mono.note(60);
    mono.blocks(10);
    mono.note(67);
    EXPECT_EQ(mono.engine->voice(0).fading, 1);
    EXPECT_EQ(mono.engine->voice(1).note, 67);
    mono.blocks(10);
    EXPECT_EQ(mono.engine->voice(0).state, 0);
    const double level = mono.engine->voice(1).envelopes[0].level;
    mono.send(noteOff(0, 67));
    EXPECT_EQ(mono.engine->voice(1).note, 60);
    EXPECT_EQ(mono.engine->voice(1).gate, 1);
    // Restarted from where the envelope stood, not from 0.
    EXPECT_EQ(mono.engine->voice(1).envelopes[0].level, level);
    EXPECT_EQ(mono.engine->voice(1).envelopes[0].stage, 0);
}

// The filters' ends: Off passes, full resonance damps the state-variable filter to k = 0.03 and
// feeds the ladder back by 4.2; the low passes keep DC, the high pass and band pass remove it.
TEST(VardelFilters, TypesAndResonanceLimits) {
    const mavil::FilterValues off = mavil::filterValues(0, 1000, 1, 1, 48000);
    EXPECT_EQ(off.drive, 0.0);
    const mavil::FilterValues full = mavil::filterValues(1, 1e6, 1.5, 0, 48000);
    EXPECT_NEAR(full.k, 0.03, 1e-12);
    EXPECT_NEAR(full.K, 4.2, 1e-12);
    EXPECT_NEAR(full.g, std::tan(std::numbers::pi * 20000 / 48000), 1e-12);
    EXPECT_NEAR(mavil::filterValues(2, 5, 0, 0, 48000).g, std::tan(std::numbers::pi * 20 / 48000), 1e-12);
    struct Case {
        int type;
        double dc;
    };
    for (const Case c : {Case{0, 1.0}, Case{1, 1.0}, Case{2, 1.0}, Case{3, 0.0}, Case{4, 0.0}, Case{5, 1.0}}) {
        mavil::Filter state;
        const mavil::FilterValues values = mavil::filterValues(c.type, 1000, 0.2, 0, 48000);
        double y = 0.0;
        for (int i = 0; i < 48000; ++i) y = mavil::runFilter(state, 1, 0.5, values);
        EXPECT_NEAR(y, 0.5 * c.dc, 1e-6) << c.type;
        EXPECT_EQ(state.s[0], 0.0) << "the right channel leaves the left state alone";
    }
    // The fourth material keeps its octave-below mode last with the longest decay.
    EXPECT_EQ(mavil::materials[3].ratio[7], 0.5);
    EXPECT_EQ(mavil::materials[3].divisor[7], 1.0);
    EXPECT_EQ(mavil::materials[3].divisor[0], 1.7);
}

// Envelope Time through the slots (Macro 1 at 100 %): +1 makes stage 1 four times as long,
// -2 ten times as short, the limit (2^-4 would be sixteen).
TEST(VardelModulation, EnvelopeTimeScalesEveryStage) {
    struct Case {
        double amount;
        int slots;
        std::size_t frame;
    };
    for (const Case c : {Case{0, 1, 480}, Case{100, 1, 1920}, Case{-100, 2, 48}}) {
        Rig rig;
        set(*rig.device, "quality", 0);
        set(*rig.device, "op.a.env.1.time", 10);
        set(*rig.device, "macro1", 100);
        for (int slot = 1; slot <= c.slots; ++slot) {
            const std::string prefix = "lmod" + std::to_string(slot) + ".";
            set(*rig.device, prefix + "source", 13);
            set(*rig.device, prefix + "dest", 26);
            set(*rig.device, prefix + "amount", c.amount);
        }
        rig.note(60);
        const std::vector<double> x = levels(rig, 2500);
        EXPECT_NEAR(static_cast<double>(classic::crossing(x, 1.0 - 1e-9, true) + 1), static_cast<double>(c.frame), 1.0)
            << c.amount;
    }
}

// The stage curves' power against the library's over the curves' range of x and exponents.
TEST(VardelEnvelopes, CurvePowerIsWithinAMillionthOfPow) {
    double worst = 0.0;
    for (int i = 0; i <= 2000; ++i) {
        const double x = i == 0 ? 1e-300 : i / 2000.0;
        for (const double y : {1.0, 1.0 + 1e-9, 1.5, 2.5, 3.5, 4.5, 5.0, 5.999, 6.0}) {
            const double exact = std::pow(x, y);
            const double error = std::fabs(mavil::curvePow(x, y) - exact);
            worst = std::max(worst, error);
            EXPECT_LE(error, 1e-6 * exact + 1e-300) << x << " " << y;
        }
    }
    EXPECT_EQ(mavil::curvePow(0.0, 3.0), 0.0);
    EXPECT_EQ(mavil::curvePow(1.0, 3.0), 1.0);
    EXPECT_LT(worst, 1e-9);
}

} // namespace
} // namespace quorl::stock::test::vardel
