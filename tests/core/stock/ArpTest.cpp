#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/stock/notes/Arp.h"
#include "tests/core/stock/NoteHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

// At 120 beats per minute and 48000 frames per second a beat is 24000 frames, so a 1/16 step
// is 6000 frames.
constexpr std::uint32_t kSixteenth = 6000;

struct Playing {
    Arp arp;
    NoteHarness harness{arp};
    Playing() {
        harness.transport.playing = 1;
        harness.transport.tempo = 120.0;
        harness.transport.sampleRate = 48000.0;
    }
};

struct SequenceCase {
    const char* name;
    int mode;
    int octaves;
    std::vector<int> held;
    std::vector<int> played;
};

class ArpSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ArpSequence, PlaysTheHeldKeysInModeOrder) {
    const SequenceCase& c = GetParam();
    Playing p;
    set(p.arp, "mode", c.mode);
    set(p.arp, "octaves", c.octaves);
    std::vector<MidiEvent> in;
    for (int key : c.held) in.push_back(noteOn(0, key));
    const auto out = p.harness.run(in, c.played.size() * kSixteenth - 1000, 512);
    EXPECT_EQ(keysOf(ofKind(out, MidiEvent::kNoteOn)), c.played) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArpSequence,
    ::testing::Values(SequenceCase{"up", 0, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60}},
                      SequenceCase{"up-down", 2, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
                      SequenceCase{"down-up", 3, 2, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79}},
                      SequenceCase{"up-down of two keys", 2, 1, {64, 60}, {60, 64, 60, 64}},
                      SequenceCase{"up-down of one key", 2, 1, {60}, {60, 60, 60}},
                      SequenceCase{"down", 1, 1, {60, 67, 64}, {67, 64, 60, 67}},
                      SequenceCase{"as played", 4, 1, {67, 60, 64}, {67, 60, 64, 67}},
                      SequenceCase{"octaves past 127 are skipped", 0, 3, {110, 120}, {110, 120, 122, 110}}));

TEST(Arp, ChordModePlaysTheHeldKeysTogetherClimbingByOctave) {
    Playing p;
    set(p.arp, "mode", 6);
    set(p.arp, "octaves", 2);
    const auto out = p.harness.run({noteOn(0, 64), noteOn(0, 60), noteOn(0, 67)}, 3 * kSixteenth - 1000, 512);
    const auto ons = ofKind(out, MidiEvent::kNoteOn);
    EXPECT_EQ(keysOf(ons), (std::vector<int>{64, 60, 67, 76, 72, 79, 64, 60, 67}));
    EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{0, 0, 0, 6000, 6000, 6000, 12000, 12000, 12000}));
}

TEST(Arp, RandomModeDrawsFromTheRisingSequence) {
    Playing p;
    set(p.arp, "mode", 5);
    set(p.arp, "octaves", 2);
    const auto keys = keysOf(ofKind(p.harness.run({noteOn(0, 60), noteOn(0, 64)}, 24 * kSixteenth, 1024), MidiEvent::kNoteOn));
    ASSERT_EQ(keys.size(), 24u);
    const std::set<int> drawn(keys.begin(), keys.end());
    const std::set<int> sequence{60, 64, 72, 76};
    EXPECT_TRUE(std::includes(sequence.begin(), sequence.end(), drawn.begin(), drawn.end()));
    EXPECT_GT(drawn.size(), 2u);
}

struct TimingCase {
    const char* name;
    int rate;
    double gate;
    double swing;
    // (frame, kind, key) of the first events for one key held from frame 0.
    std::vector<std::array<std::uint32_t, 3>> events;
};

class ArpTiming : public ::testing::TestWithParam<TimingCase> {};

// Every case also runs at three block sizes: the grid, the gate and the note frames must not
// depend on where the blocks split.
TEST_P(ArpTiming, StepsAndGateFollowTheGridWhateverTheBlockSize) {
    const TimingCase& c = GetParam();
    const std::uint64_t total = c.events.back()[0] + 1;
    for (std::uint32_t blockSize : {64u, 500u, 4096u}) {
        Playing p;
        set(p.arp, "rate", c.rate);
        set(p.arp, "gate", c.gate);
        set(p.arp, "swing", c.swing);
        const auto out = p.harness.run({noteOn(0, 60)}, total, blockSize);
        std::vector<std::array<std::uint32_t, 3>> seen;
        for (const MidiEvent& event : out) seen.push_back({event.frame, event.kind, event.data1});
        EXPECT_EQ(seen, c.events) << c.name << " in blocks of " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grid, ArpTiming,
    ::testing::Values(
        TimingCase{"sixteenths at 60%", 5, 60, 0, {{0, kOn, 60}, {3600, kOff, 60}, {6000, kOn, 60}, {9600, kOff, 60}}},
        // At or above 100 % the next step ends the note, on the same frame, before its note-on.
        TimingCase{"gate 120%", 5, 120, 0, {{0, kOn, 60}, {6000, kOff, 60}, {6000, kOn, 60}, {12000, kOff, 60}, {12000, kOn, 60}}},
        // 5 % of a 1/32 step is 0.00625 beats; a note lasts 0.01 beats (240 frames) at least.
        TimingCase{"gate 5% at 1/32", 7, 5, 0, {{0, kOn, 60}, {240, kOff, 60}, {3000, kOn, 60}, {3240, kOff, 60}}},
        // Swing 50 % delays odd steps by a quarter of a step: 1500 frames.
        TimingCase{"swing 50%", 5, 60, 50, {{0, kOn, 60}, {3600, kOff, 60}, {7500, kOn, 60}, {11100, kOff, 60}, {12000, kOn, 60}}},
        TimingCase{"eighth triplets", 3, 60, 0, {{0, kOn, 60}, {4800, kOff, 60}, {8000, kOn, 60}}}));

TEST(Arp, FirstStepSoundsAtOnceAndANearGridStepIsSkipped) {
    struct Case {
        std::uint32_t keyFrame;
        std::vector<std::uint32_t> onFrames;
    };
    // From frame 5000 the grid step at 6000 is 1000 frames (under half a step) away: skipped.
    // From frame 1000 it is 5000 frames away and plays.
    for (const Case& c : {Case{5000, {5000, 12000, 18000}}, Case{1000, {1000, 6000, 12000, 18000}}}) {
        Playing p;
        const auto out = p.harness.run({noteOn(c.keyFrame, 60)}, 18001, 256);
        EXPECT_EQ(framesOf(ofKind(out, MidiEvent::kNoteOn)), c.onFrames) << c.keyFrame;
    }
}

TEST(Arp, KeysOnTheFirstKeysFrameJoinTheFirstStep) {
    Playing p;
    set(p.arp, "mode", 6);
    auto ons = ofKind(p.harness.run({noteOn(1000, 64), noteOn(1000, 60), noteOn(1000, 67)}, 2000, 512), MidiEvent::kNoteOn);
    EXPECT_EQ(keysOf(ons), (std::vector<int>{64, 60, 67}));
    EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{1000, 1000, 1000}));

    // One frame later is too late for the first step: that key waits for the grid.
    Playing q;
    set(q.arp, "mode", 6);
    ons = ofKind(q.harness.run({noteOn(1000, 64), noteOn(1001, 60)}, 6001, 512), MidiEvent::kNoteOn);
    EXPECT_EQ(keysOf(ons), (std::vector<int>{64, 64, 60}));
    EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{1000, 6000, 6000}));
}

TEST(Arp, LatchKeepsThePatternUntilANewKeyOrLatchOff) {
    Playing p;
    set(p.arp, "latch", 1);
    auto out = p.harness.run({noteOn(0, 60), noteOn(0, 64), noteOff(3000, 60), noteOff(3000, 64)}, 24000, 4000);
    EXPECT_EQ(keysOf(ofKind(out, MidiEvent::kNoteOn)), (std::vector<int>{60, 64, 60, 64}));

    // A new key replaces the whole latched chord from the next step on.
    out = p.harness.run({noteOn(2000, 67), noteOff(2500, 67)}, 24000, 4000);
    EXPECT_EQ(keysOf(ofKind(out, MidiEvent::kNoteOn)), (std::vector<int>{60, 67, 67, 67}));

    // Latch off: the latched notes stop at frame 0 of the next block and nothing follows.
    out = p.harness.run({}, 2000, 1000);  // the step at 0 of this stretch sounds until 3600
    set(p.arp, "latch", 0);
    out = p.harness.run({}, 24000, 1000);
    EXPECT_EQ(out.size(), 1u);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].kind, MidiEvent::kNoteOff);
    EXPECT_EQ(out[0].frame, 0u);
}

TEST(Arp, LettingGoWithoutLatchStopsAtOnce) {
    Playing p;
    const auto out = p.harness.run({noteOn(0, 60), noteOff(2000, 60)}, 30000, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].kind, MidiEvent::kNoteOff);
    EXPECT_EQ(out[1].frame, 2000u);
}

TEST(Arp, AllNotesOffForgetsEverythingAndPassesOn) {
    Playing p;
    const auto out = p.harness.run({noteOn(0, 60), noteOn(0, 64), allNotesOff(8000)}, 40000, 512);
    // On 60, off 60, on 64; then the event itself, and no note-off of its own for the 64 that
    // sounded, and no step after it.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2].data1, 64);
    EXPECT_EQ(out[3].kind, MidiEvent::kAllNotesOff);
    EXPECT_EQ(out[3].frame, 8000u);
}

TEST(Arp, TransportJumpsAndStopsRelockTheGrid) {
    Playing p;
    p.harness.run({noteOn(0, 60)}, 8192, 4096);
    // A seek to beat 10.1: the next 1/16 step is beat 10.25, 0.15 beats (3600 frames) away.
    p.harness.seek(10.1);
    auto ons = ofKind(p.harness.block({}, 4096), MidiEvent::kNoteOn);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].frame, 3600u);
    // Stopping moves to the own clock, which stood at 0 while the song played: a step at once.
    p.harness.transport.playing = 0;
    ons = ofKind(p.harness.block({}, 4096), MidiEvent::kNoteOn);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].frame, 0u);
}

TEST(Arp, WithoutATransportItRunsOnItsOwnClockAtTwoBeatsASecond) {
    Arp arp;
    NoteHarness harness(arp, false);
    const auto ons = ofKind(harness.run({noteOn(100, 60)}, 12001, 333), MidiEvent::kNoteOn);
    EXPECT_EQ(framesOf(ons), (std::vector<std::uint32_t>{100, 6000, 12000}));
}

TEST(Arp, OtherEventsPassInOrderAndIncomingNotesDoNot) {
    Playing p;
    set(p.arp, "velocity", 90);
    MidiEvent bend{200, MidiEvent::kPitchBend, 0, 0, 64, 0.0f};
    const auto out = p.harness.run({controller(100, 1, 20), noteOn(150, 61, 100), bend, noteOff(300, 61)}, 1000, 128);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, MidiEvent::kControlChange);
    EXPECT_EQ(out[0].frame, 100u);
    EXPECT_EQ(out[1].kind, MidiEvent::kNoteOn);  // the arpeggiator's own, at the fixed velocity
    EXPECT_EQ(out[1].data2, 90);
    EXPECT_EQ(out[2], bend);
    EXPECT_EQ(out[3].kind, MidiEvent::kNoteOff);
    EXPECT_EQ(out[3].frame, 300u);
}

TEST(Arp, CapacitiesBoundHeldKeysSequenceAndOutput) {
    Playing p;
    set(p.arp, "mode", 2);
    set(p.arp, "octaves", 4);
    std::vector<MidiEvent> in;
    for (int key = 20; key < 53; ++key) in.push_back(noteOn(0, key));  // 33 keys: the last is ignored
    p.harness.block(in, 64, 2);
    auto shown = display(p.arp);
    // 32 keys in four octaves stop at 128 entries; the bounce adds 126 more.
    ASSERT_EQ(shown.size(), 256u);
    EXPECT_EQ(shown[0], 254.0f);
    EXPECT_EQ(shown[1], 0.0f);
    EXPECT_EQ(shown[2], 20.0f);
    EXPECT_EQ(shown[2 + 31], 51.0f);

    set(p.arp, "mode", 0);
    set(p.arp, "octaves", 1);
    p.harness.block({noteOn(0, 52)}, 64, 2);
    shown = display(p.arp);
    EXPECT_EQ(shown[0], 32.0f);
    // Chord mode with 32 keys in a two-entry output: only two events come out.
    set(p.arp, "mode", 6);
    EXPECT_EQ(p.harness.block({}, 24000, 2).size(), 2u);
}

TEST(Arp, ResetForgetsKeysWithoutNoteOffs) {
    Playing p;
    p.harness.run({noteOn(0, 60), noteOn(0, 64)}, 1000, 512);
    p.harness.reset();
    EXPECT_TRUE(p.harness.run({}, 30000, 512).empty());
    EXPECT_EQ(display(p.arp)[0], 0.0f);
}

TEST(Arp, PresetsAndChoices) {
    Arp arp;
    ASSERT_EQ(arp.presets().size(), 9u);
    EXPECT_EQ(arp.presets()[8].name, "Held Pattern");
    ASSERT_TRUE(arp.loadPreset(7));  // "Random Sparkle"
    EXPECT_EQ(arp.value(0), 5.0);
    EXPECT_EQ(arp.value(2), 2.0);
    EXPECT_EQ(arp.value(6), 90.0);
    EXPECT_EQ(arp.value(5), 0.0);  // unlisted: default
    EXPECT_EQ(arp.display(6, 0.0), "As Played");
    EXPECT_EQ(arp.display(6, 1.0), "127");
    EXPECT_EQ(arp.display(1, arp.normalizedOf(1, 3)), "1/8T");
    EXPECT_EQ(arp.parameters().size(), 7u);
    EXPECT_EQ(arp.parameters()[3].unit, "%");
}

} // namespace
} // namespace quorl::stock
