/*
 * Checks the arpeggiator by the note events the device hands to its engines, not by the sound it
 * renders. ArpRig feeds key events to the device in 128-frame blocks, and NoteTap, installed as
 * the probe, turns each dispatched note back into an absolute frame. The tests then compare note
 * order, step times and unended notes. The expected times rest on 48000 frames a second and 120
 * beats a minute, where a quarter note is 24000 frames and the usual step 6000. The rig's clock
 * affects the device just in tests that assign it as the transport.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

// Notes the engines were handed, at absolute frames.
struct Heard {
    std::uint32_t frame;
    bool on;
    int note;
    int velocity;
};

class NoteTap : public Mavil::Probe {
public:
    std::uint32_t blockStart = 0;
    std::vector<Heard> heard;
    // dispatched is noexcept and runs inside process, so room for 16384 entries is taken up front
    // and push_back does not have to grow the vector below that count.
    NoteTap() { heard.reserve(1 << 14); }
    void dispatched(int, const MidiEvent& e) noexcept override {
        const bool on = e.kind == MidiEvent::kNoteOn && e.data2 > 0;
        // A note-on with velocity 0 is a note-off in MIDI, so both forms are recorded as an end.
        const bool off = e.kind == MidiEvent::kNoteOff || (e.kind == MidiEvent::kNoteOn && e.data2 == 0);
        if (on || off) heard.push_back({blockStart + e.frame, on, e.data1, e.data2});
    }
    std::vector<int> ons() const {
        std::vector<int> notes;
        for (const Heard& h : heard)
            if (h.on) notes.push_back(h.note);
        return notes;
    }
    std::vector<std::uint32_t> frames(bool on) const {
        std::vector<std::uint32_t> out;
        for (const Heard& h : heard)
            if (h.on == on) out.push_back(h.frame);
        return out;
    }
    // Notes started and not yet ended, counting each start.
    int open() const {
        std::map<int, int> count;
        for (const Heard& h : heard) count[h.note] += h.on ? 1 : -1;
        int left = 0;
        // A note with more ends than starts counts as 0, so its surplus cannot hide another note
        // left open. Two starts and one end of 60 give 1.
        for (const auto& [note, n] : count) left += std::max(n, 0);
        return left;
    }
};

struct ArpRig {
    std::unique_ptr<Mavil> device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    NoteTap tap;
    instrument::PluginTransport clock{};
    // Start of the next block to render. It survives between calls, so a second run continues
    // where the first stopped.
    std::uint32_t at = 0;

    explicit ArpRig(std::initializer_list<std::pair<const char*, double>> settings) {
        device->setProbe(&tap);
        set(*device, "arp.on", 1);
        for (const auto& [key, plain] : settings) set(*device, key, plain);
    }
    // Renders 128-frame blocks up to `until`; events carry absolute frames, in order.
    void run(std::uint32_t until, std::vector<MidiEvent> events = {}) {
        realtime::DenormalFlush flush;
        std::vector<float> left(128), right(128);
        std::size_t next = 0;
        std::vector<MidiEvent> block;
        block.reserve(events.size());
        // Whole blocks are rendered, so the end is rounded up: 24000 takes 188 blocks and reaches
        // 24064, which includes a step at 24000, while 48000 is exactly 375 blocks and leaves out
        // a step at 48000.
        for (; at < until; at += 128) {
            block.clear();
            while (next < events.size() && events[next].frame < at + 128) {
                MidiEvent e = events[next++];
                // Makes the frame relative to the block: 300 becomes 44 in the block at 256. An
                // event earlier than the block lands on frame 0 instead of wrapping below zero.
                e.frame -= std::min(e.frame, at);
                block.push_back(e);
            }
            // Must precede process, because the tap adds this start to the frames it is given
            // during that call.
            tap.blockStart = at;
            device->process(block, left.data(), right.data(), 128);
            // Advances the position in quarter notes after the block, so the device sees the
            // position of the block's first frame. At tempo 120 a block is 256/48000, about 0.0053
            // quarters.
            clock.position += 128.0 * clock.tempo / 60.0 / 48000.0;
        }
    }
};

std::vector<MidiEvent> chord(std::initializer_list<int> notes, std::uint32_t frame = 0) {
    std::vector<MidiEvent> events;
    for (int n : notes) events.push_back(noteOn(frame, static_cast<std::uint8_t>(n)));
    return events;
}

TEST(Arpeggiator, UpOverTwoOctavesFreeRunsAtOneTwentyWithGatedNoteOffs) {
    // A gate of 60 percent of the 6000-frame step puts each note-off 3600 frames after its
    // note-on.
    ArpRig rig({{"arp.mode", 0}, {"arp.rate", 2}, {"arp.octaves", 2}, {"arp.gate", 60}});
    rig.run(6000 * 7 + 128, chord({60, 64, 67}));
    const auto ons = rig.tap.frames(true);
    ASSERT_GE(ons.size(), 7u);
    const auto notes = rig.tap.ons();
    EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 7), (std::vector<int>{60, 64, 67, 72, 76, 79, 60}));
    const auto offs = rig.tap.frames(false);
    ASSERT_GE(offs.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(ons[k], 6000 * k) << k;
        EXPECT_EQ(offs[k], 3600 + 6000 * k) << k;
    }
}

TEST(Arpeggiator, ModeOrdersOverThreeNotes) {
    struct Case {
        int mode;
        std::vector<int> order;
    };
    // Each order holds indices into the ascending notes below, not into the keys as pressed. Modes
    // 4 and 6 have their own tests.
    const std::vector<Case> cases{
        {0, {0, 1, 2, 0, 1, 2, 0, 1}},  // Up
        {1, {2, 1, 0, 2, 1, 0, 2, 1}},  // Down
        {2, {0, 1, 2, 1, 0, 1, 2, 1}},  // Up-Down: the turning notes once
        {3, {2, 1, 0, 1, 2, 1, 0, 1}},  // Down-Up
        {5, {1, 0, 2, 1, 0, 2, 1, 0}},  // As Played: arrival order E C G
    };
    const int notes[] = {60, 64, 67};
    for (const Case& c : cases) {
        ArpRig rig({{"arp.mode", c.mode}});
        rig.run(6000 * 8, chord({64, 60, 67}));
        std::vector<int> expected;
        for (int i : c.order) expected.push_back(notes[i]);
        EXPECT_EQ(rig.tap.ons(), expected) << "mode " << c.mode;
    }
}

TEST(Arpeggiator, RandomStaysWithinTheHeldNotesAndRepeatsFromTheSameSeed) {
    std::vector<int> first;
    for (int pass = 0; pass < 2; ++pass) {
        // A new device for each pass starts the random sequence afresh; reusing one would continue
        // it.
        ArpRig rig({{"arp.mode", 4}, {"arp.octaves", 2}});
        rig.run(6000 * 16, chord({60, 64}));
        for (int n : rig.tap.ons()) EXPECT_TRUE(n == 60 || n == 64 || n == 72 || n == 76) << n;
        if (pass == 0) first = rig.tap.ons();
        else EXPECT_EQ(rig.tap.ons(), first);
    }
    EXPECT_EQ(first.size(), 16u);
}

TEST(Arpeggiator, SwingDelaysOnlyOddSteps) {
    ArpRig rig({{"arp.swing", 50}});
    rig.run(6000 * 4, chord({60}));
    // Odd steps come 1500 frames late, at 6000 + 1500 and 18000 + 1500, while even steps keep
    // their multiples of 12000.
    EXPECT_EQ(rig.tap.frames(true), (std::vector<std::uint32_t>{0, 7500, 12000, 19500, 24000}));
}

TEST(Arpeggiator, FullGateEndsEachNoteAtTheNextStepBeforeItsNoteOn) {
    ArpRig rig({{"arp.gate", 100}});
    rig.run(6000 * 2 + 128, chord({60, 64}));
    ASSERT_GE(rig.tap.heard.size(), 3u);
    // Entry 0 is the first note-on. The end comes before the next start on the shared frame, since
    // the reverse order could cut a repeated key's new note.
    EXPECT_EQ(rig.tap.heard[1].frame, 6000u);
    EXPECT_FALSE(rig.tap.heard[1].on);
    EXPECT_EQ(rig.tap.heard[2].frame, 6000u);
    EXPECT_TRUE(rig.tap.heard[2].on);
}

TEST(Arpeggiator, PlayingTransportPlacesStepsOnTheSongGrid) {
    ArpRig rig({});
    rig.clock.playing = 1;
    rig.clock.tempo = 120.0;
    rig.clock.position = 1.37;
    rig.device->transport = &rig.clock;
    rig.run(6000 * 2, chord({60}));
    // Step 5 (1.25..1.5) is under the start: it plays at once; step 6 starts at 1.5 quarters,
    // 0.13 quarters = 3120 frames later.
    const auto ons = rig.tap.frames(true);
    ASSERT_GE(ons.size(), 2u);
    EXPECT_EQ(ons[0], 0u);
    EXPECT_NEAR(static_cast<double>(ons[1]), 3120.0, 1.0);

    // A stopped transport free-runs from the key down, at its tempo, or 120 without one.
    ArpRig stopped({});
    stopped.clock.playing = 0;
    // Tempo 0 also keeps the rig's clock still, so the 6000-frame spacing can only come from the
    // fallback tempo.
    stopped.clock.tempo = 0.0;
    stopped.device->transport = &stopped.clock;
    stopped.run(6000 * 2 + 128, chord({60}));
    EXPECT_EQ(stopped.tap.frames(true), (std::vector<std::uint32_t>{0, 6000, 12000}));
}

TEST(Arpeggiator, LatchKeepsNotesAfterReleaseUntilANewKeyReplacesThem) {
    ArpRig rig({{"arp.latch", 1}});
    std::vector<MidiEvent> events = chord({60, 64, 67});
    for (int n : {60, 64, 67}) events.push_back(noteOff(100, static_cast<std::uint8_t>(n)));
    // Frame 36010 shares the block from 35968 to 36095 with step 6 at 36000, and the expected list
    // has that step already playing 69.
    events.push_back(noteOn(6000 * 6 + 10, 69));
    // Stopping 200 frames early ends the last block at 53888, before a tenth step at 54000.
    rig.run(6000 * 9 - 200, events);
    const auto ons = rig.tap.ons();
    ASSERT_EQ(ons.size(), 9u);
    EXPECT_EQ(std::vector<int>(ons.begin(), ons.begin() + 6), (std::vector<int>{60, 64, 67, 60, 64, 67}));
    EXPECT_EQ(std::vector<int>(ons.begin() + 6, ons.end()), (std::vector<int>{69, 69, 69}));
}

TEST(Arpeggiator, ReleasingEveryKeyEndsTheSoundingNote) {
    ArpRig rig({{"arp.gate", 100}});
    // The second note, from 6000, would last until 12000 at full gate; the release at 7000 must
    // end it and prevent further steps.
    rig.run(6000 * 3, {noteOn(0, 60), noteOff(7000, 60)});
    EXPECT_EQ(rig.tap.open(), 0);
    EXPECT_EQ(rig.tap.ons().size(), 2u);
}

// A dense block: 200 events with the step's note-on, sorted by frame; equal frames keep the
// pass-through events first, in their input order.
TEST(Arpeggiator, DenseBlockIsSortedStablyWithoutLosingEvents) {
    ArpRig rig({{"arp.rate", 0}});
    std::vector<MidiEvent> events{noteOn(0, 60)};
    // The values 0 to 199 number the controllers in input order, so sorted values at the end prove
    // that equal frames were not reordered.
    for (std::uint32_t i = 0; i < 200; ++i) events.push_back(controller(i / 2, 1, static_cast<std::uint8_t>(i)));
    struct All : Mavil::Probe {
        std::vector<MidiEvent> seen;
        void dispatched(int, const MidiEvent& e) noexcept override { seen.push_back(e); }
    } all;
    all.seen.reserve(512);
    rig.device->setProbe(&all);
    rig.run(128, events);
    ASSERT_EQ(all.seen.size(), 201u);
    // Controllers 0 and 1 share frame 0 and go first. The total of 201 leaves room for one
    // note-on, the step's, so the pressed key itself is not passed on.
    EXPECT_EQ(all.seen[2].kind, MidiEvent::kNoteOn);
    std::vector<int> values;
    for (std::size_t k = 0; k < all.seen.size(); ++k) {
        if (k > 0) {
            EXPECT_LE(all.seen[k - 1].frame, all.seen[k].frame);
        }
        if (all.seen[k].kind == MidiEvent::kControlChange) values.push_back(all.seen[k].data2);
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.size(), 200u);
    EXPECT_EQ(rig.device->droppedEvents(), 0u);
}

// A key pressed before the arpeggiator was on and released after: its voice still ends.
TEST(Arpeggiator, NoteOffOfAKeyItNeverHeldReachesTheEngine) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    NoteTap tap;
    device->setProbe(&tap);
    std::vector<float> left(128), right(128);
    realtime::DenormalFlush flush;
    std::vector<MidiEvent> down{noteOn(0, 50)};
    device->process(down, left.data(), right.data(), 128);
    set(*device, "arp.on", 1);
    std::vector<MidiEvent> up{noteOff(5, 50)};
    device->process(up, left.data(), right.data(), 128);
    EXPECT_EQ(tap.open(), 0);
    // Exactly the direct note-on and its note-off: the arpeggiator adds no step for a key pressed
    // before it was on.
    EXPECT_EQ(tap.heard.size(), 2u);
}

// Nine keys over four octaves: 36 chord notes, every one of them ended at each step and on
// release.
TEST(Arpeggiator, ChordOfNineKeysOverFourOctavesEndsEveryNote) {
    ArpRig rig({{"arp.mode", 6}, {"arp.octaves", 4}, {"arp.gate", 100}});
    std::vector<MidiEvent> events = chord({36, 38, 40, 41, 43, 45, 47, 48, 50});
    for (int n : {36, 38, 40, 41, 43, 45, 47, 48, 50}) events.push_back(noteOff(6000 * 2 + 50, static_cast<std::uint8_t>(n)));
    rig.run(6000 * 4, events);
    // Steps at 0, 6000 and 12000 sound before the release at 12050, each with 9 x 4 notes.
    EXPECT_EQ(rig.tap.ons().size(), 36u * 3u);
    EXPECT_EQ(rig.tap.open(), 0);
}

TEST(Arpeggiator, SwitchingOffEndsWhatItSounds) {
    ArpRig rig({{"arp.gate", 100}});
    rig.run(256, chord({60}));
    set(*rig.device, "arp.on", 0);
    // Full gate would hold the note until 6000, so an end by frame 512 must come from switching
    // off.
    rig.run(512);
    EXPECT_EQ(rig.tap.open(), 0);
}

} // namespace
} // namespace quorl::stock::test
