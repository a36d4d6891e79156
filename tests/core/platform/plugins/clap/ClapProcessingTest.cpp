// Blocks, notes, automation and the transport as the fixture plug-ins receive them.

#include <gtest/gtest.h>

#include <clap/events.h>

#include <array>
#include <cmath>
#include <vector>

#include "tests/core/platform/plugins/clap/ClapTestSupport.h"

namespace quorl::platform {
namespace {

using namespace test::clapfixture;
using instrument::MidiEvent;

// Feeds blocks of engine events to fixture plug-ins through ClapPlugin and checks what arrives and
// what comes back. Input is built with midi(), pushed through process() or processNotes(), and
// read back from the probe that the fixture plug-ins share with the test. The probe shows the
// events of the latest block that ran, so each result has to be checked before the next block.
// Some tests also set the probe beforehand, to make a plug-in emit events, refuse to start or
// report an error. Values set by automate() or setNormalized() wait for the next block, so those
// calls come before it.
MidiEvent midi(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2,
               float value = 0.0f) {
    return MidiEvent{frame, kind, channel, data1, data2, value};
}

// The constant fill per channel is what tells results apart: a sample that was overwritten, added
// to or left alone ends at a different value.
struct Buffers {
    explicit Buffers(std::uint32_t frames, float l = 0.0f, float r = 0.0f) : left(frames, l), right(frames, r) {}
    std::vector<float> left, right;
};

class ClapProcessing : public ClapFixture {
protected:
    // The input is silent and the output is dropped on return, so this suits tests that look at
    // the probe alone. With the default 512 frames the last valid event time is 511, which the
    // clamping checks rely on.
    void run(ClapPlugin& plugin, std::span<const MidiEvent> events, std::uint32_t frames = 512) {
        Buffers buffers(frames);
        plugin.process(events, buffers.left.data(), buffers.right.data(), frames);
    }
    // The index is not checked against eventCount here, so assert the count before reading.
    const RecordedEvent& event(std::uint32_t i) const { return probe->events[i]; }
};

TEST_F(ClapProcessing, TurnsEngineEventsIntoClapEventsWithChannelsMaskedAndStrayKeysDropped) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Ten events go in and nine come out. Key 200 is dropped, so from the control change on, the
    // recorded index is one less than the position in this list.
    const std::vector<MidiEvent> events{
        midi(0, MidiEvent::kNoteOn, 1, 60, 127),
        midi(4, MidiEvent::kNoteOn, 1, 61, 0),         // velocity 0: a note off
        midi(5, MidiEvent::kNoteOff, 0x13, 62, 64),    // channel masked to 3
        midi(6, MidiEvent::kNoteOn, 2, 200, 100),      // no such key: dropped
        midi(7, MidiEvent::kControlChange, 2, 7, 0xFF),
        midi(8, MidiEvent::kPitchBend, 2, 0x01, 0x40),
        midi(9, MidiEvent::kChannelPressure, 2, 0, 90),
        midi(10, MidiEvent::kNoteTuning, 3, 64, 0, -1.5f),
        midi(11, MidiEvent::kPolyPressure, 3, 64, 127),
        midi(600, MidiEvent::kNoteOn, 0, 70, 100),     // past the block: its last frame
    };
    run(*plugin, events);
    ASSERT_EQ(probe->eventCount, 9u);
    EXPECT_EQ(event(0).type, CLAP_EVENT_NOTE_ON);
    EXPECT_EQ(event(0).channel, 1);
    EXPECT_EQ(event(0).key, 60);
    // In CLAP -1 is the wildcard for a note id, so the note is addressed by its port, channel and
    // key.
    EXPECT_EQ(event(0).noteId, -1);
    EXPECT_DOUBLE_EQ(event(0).value, 1.0);
    EXPECT_EQ(event(1).type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(event(1).time, 4u);
    EXPECT_DOUBLE_EQ(event(1).value, 0.0);
    EXPECT_EQ(event(2).type, CLAP_EVENT_NOTE_OFF);
    EXPECT_EQ(event(2).channel, 3);
    EXPECT_DOUBLE_EQ(event(2).value, 64.0 / 127.0);
    EXPECT_EQ(event(3).type, CLAP_EVENT_MIDI);
    // Status 0xB0 joined with channel 2 gives 0xB2. The data byte 0xFF is cut to seven bits, 0x7F,
    // because a set high bit would mark a status byte.
    EXPECT_EQ((std::array<int, 3>{event(3).midi[0], event(3).midi[1], event(3).midi[2]}),
              (std::array<int, 3>{0xB2, 7, 0x7F}));
    EXPECT_EQ((std::array<int, 3>{event(4).midi[0], event(4).midi[1], event(4).midi[2]}),
              (std::array<int, 3>{0xE2, 0x01, 0x40}));
    // The engine event carries the pressure in data2, while the MIDI message has a single data
    // byte, so 90 has to move to the first data position.
    EXPECT_EQ((std::array<int, 2>{event(5).midi[0], event(5).midi[1]}), (std::array<int, 2>{0xD2, 90}));
    EXPECT_EQ(event(6).type, CLAP_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ(event(6).expressionId, CLAP_NOTE_EXPRESSION_TUNING);
    EXPECT_EQ(event(6).key, 64);
    EXPECT_DOUBLE_EQ(event(6).value, -1.5);
    EXPECT_EQ(event(7).expressionId, CLAP_NOTE_EXPRESSION_PRESSURE);
    EXPECT_DOUBLE_EQ(event(7).value, 1.0);
    // Frame 600 lies outside the 512-frame block. The note is moved to frame 511 instead of being
    // lost.
    EXPECT_EQ(event(8).time, 511u);
}

// MIDI notes have no message for tuning a single key, so the tuning event stays a note expression
// even for this plug-in.
TEST_F(ClapProcessing, AMidiOnlyPluginGetsNotesAsMidiAndTuningStillAsExpression) {
    auto plugin = load(kMidiOnly);
    ASSERT_NE(plugin, nullptr);
    const std::vector<MidiEvent> events{midi(0, MidiEvent::kNoteOn, 2, 60, 100), midi(1, MidiEvent::kNoteOn, 2, 60, 0),
                                        midi(2, MidiEvent::kNoteTuning, 2, 60, 0, 0.5f)};
    run(*plugin, events);
    ASSERT_EQ(probe->eventCount, 3u);
    EXPECT_EQ((std::array<int, 3>{event(0).midi[0], event(0).midi[1], event(0).midi[2]}),
              (std::array<int, 3>{0x92, 60, 100}));
    // Velocity 0 becomes a real note off, 0x80 with channel 2, and not a 0x92 message with
    // velocity 0.
    EXPECT_EQ((std::array<int, 3>{event(1).midi[0], event(1).midi[1], event(1).midi[2]}),
              (std::array<int, 3>{0x82, 60, 0}));
    EXPECT_EQ(event(2).type, CLAP_EVENT_NOTE_EXPRESSION);
}

TEST_F(ClapProcessing, AllNotesOffEndsExactlyTheHeldNotesOnceAndResetForgetsThem) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Four notes start and key 70 ends again, which leaves 60 and 64 on channel 0 and 67 on
    // channel 5. The held notes must be remembered across blocks, since the all-notes-off comes in
    // a later one.
    const std::vector<MidiEvent> held{midi(0, MidiEvent::kNoteOn, 0, 60, 100), midi(0, MidiEvent::kNoteOn, 0, 64, 100),
                                      midi(0, MidiEvent::kNoteOn, 5, 67, 100), midi(0, MidiEvent::kNoteOn, 5, 70, 100),
                                      midi(1, MidiEvent::kNoteOff, 5, 70, 0)};
    run(*plugin, held);
    // Sent on channel 0, yet it must also end key 67 on channel 5.
    const std::vector<MidiEvent> allOff{midi(3, MidiEvent::kAllNotesOff, 0, 0, 0)};
    run(*plugin, allOff);
    ASSERT_EQ(probe->eventCount, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(event(i).type, CLAP_EVENT_NOTE_OFF);
        EXPECT_EQ(event(i).time, 3u);
        EXPECT_DOUBLE_EQ(event(i).value, 0.0);
    }
    EXPECT_EQ((std::array<int, 3>{event(0).key, event(1).key, event(2).key}), (std::array<int, 3>{60, 64, 67}));
    // The first all-notes-off emptied the set of held notes, so a second one has nothing to end.
    run(*plugin, allOff);
    EXPECT_EQ(probe->eventCount, 0u);

    // The notes are held again so that reset() has something to forget. Without this block the
    // final zero would follow from the earlier all-notes-off.
    run(*plugin, held);
    plugin->reset();
    EXPECT_EQ(probe->resetCalls, 1);
    run(*plugin, allOff);
    EXPECT_EQ(probe->eventCount, 0u);
}

// At equal times the order of arrival holds: the block's notes, then host values, then
// automation points, whatever the count.
TEST_F(ClapProcessing, MergesNotesHostValuesAndAutomationStablyByTime) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    // Must come before setNormalized(), as the rendering state decides whether the value waits for
    // the block or is flushed at once.
    plugin->setRendering(true);
    plugin->setNormalized(kGain, 0.75);
    EXPECT_EQ(probe->flushCalls, 0);  // while rendering, values go through the ring
    plugin->automate(kMode, 0.375, 600);  // 1.5 steps rounds away from zero to 2, at the last frame
    plugin->automate(kGain, 0.25, 0);
    plugin->automate(kGain, 0.5, 100);
    const std::vector<MidiEvent> notes{midi(0, MidiEvent::kNoteOn, 0, 60, 100), midi(100, MidiEvent::kNoteOn, 0, 62, 100)};
    run(*plugin, notes);
    ASSERT_EQ(probe->eventCount, 6u);
    // At frame 0 the host value precedes the automation point for the same parameter, so the
    // automation has the last word. The kMode point was queued first but is due last, so the merge
    // has to move it behind the others.
    const std::array<std::pair<std::uint16_t, std::uint32_t>, 6> expected{{{CLAP_EVENT_NOTE_ON, 0},
                                                                           {CLAP_EVENT_PARAM_VALUE, 0},
                                                                           {CLAP_EVENT_PARAM_VALUE, 0},
                                                                           {CLAP_EVENT_NOTE_ON, 100},
                                                                           {CLAP_EVENT_PARAM_VALUE, 100},
                                                                           {CLAP_EVENT_PARAM_VALUE, 511}}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(event(i).type, expected[i].first) << i;
        EXPECT_EQ(event(i).time, expected[i].second) << i;
    }
    // The range is 0 to 2, so 0.75 normalized is 1.5 plain. The -1 in the four address fields
    // below makes the change apply to the whole plug-in and not to one note.
    EXPECT_DOUBLE_EQ(event(1).value, 1.5);  // the host value, plain
    EXPECT_EQ(event(1).noteId, -1);
    EXPECT_EQ(event(1).port, -1);
    EXPECT_EQ(event(1).channel, -1);
    EXPECT_EQ(event(1).key, -1);
    EXPECT_DOUBLE_EQ(event(2).value, 0.5);  // automation 0.25 of 0..2
    EXPECT_DOUBLE_EQ(event(4).value, 1.0);
    EXPECT_EQ(event(5).paramId, kMode);
    EXPECT_DOUBLE_EQ(event(5).value, 2.0);
}

TEST_F(ClapProcessing, KeepsTheFirst256AutomationPointsAnd2048EventsOfABlock) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    for (std::uint32_t i = 0; i < 300; ++i) plugin->automate(kGain, 0.5, i);
    run(*plugin, {});
    EXPECT_EQ(probe->eventCount, 256u);
    // Point 255 sits at frame 255, which shows that the earliest points are kept and the last 44
    // of the 300 dropped.
    EXPECT_EQ(event(255).time, 255u);

    std::vector<MidiEvent> many;
    // Frames wrap at 512, so the list is not in time order and also exceeds the limit.
    for (std::uint32_t i = 0; i < 3000; ++i) many.push_back(midi(i % 512, MidiEvent::kNoteOn, 0, 60, 100));
    for (std::uint32_t i = 0; i < 10; ++i) plugin->automate(kGain, 0.5, 0);
    run(*plugin, many);
    // Notes and automation share one limit: 3000 notes and 10 points still give 2048 events.
    EXPECT_EQ(probe->eventCount, 2048u);
}

TEST_F(ClapProcessing, HandsThePluginTheTransportInClapUnits) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    run(*plugin, {});
    EXPECT_EQ(probe->transportFlags, 0u);  // not attached: no transport
    EXPECT_EQ(probe->tempo, 0.0);

    instrument::PluginTransport transport;
    transport.playing = 1;
    transport.looping = 1;
    transport.tempo = 90.0;
    transport.position = 10.5;
    transport.barStart = 9.0;
    transport.samplePosition = 24000;
    transport.numerator = 3;
    transport.denominator = 4;
    transport.loopStart = 4.0;
    transport.loopEnd = 12.25;
    plugin->transport = &transport;
    run(*plugin, {});
    // Compared as a whole, so a flag set beyond these six would fail too.
    EXPECT_EQ(probe->transportFlags, std::uint32_t(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                                                   CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                                                   CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE));
    // CLAP gives beats and seconds as fixed-point integers scaled by 2^31. The expected values use
    // whole fractions, such as 10.5 = 21/2 and 12.25 = 49/4, and so stay exact.
    constexpr std::int64_t kUnit = std::int64_t{1} << 31;
    EXPECT_EQ(probe->songBeats, 21 * kUnit / 2);
    EXPECT_EQ(probe->songSeconds, kUnit / 2);  // 24000 of 48000 frames
    EXPECT_EQ(probe->loopStartBeats, 4 * kUnit);
    EXPECT_EQ(probe->loopEndBeats, 49 * kUnit / 4);
    EXPECT_EQ(probe->barStart, 9 * kUnit);
    EXPECT_EQ(probe->barNumber, 3);  // 9 beats at 3 beats a bar
    EXPECT_EQ(probe->tempo, 90.0);
    EXPECT_EQ(probe->tsigNum, 3);
    EXPECT_EQ(probe->tsigDenom, 4);
    // Steady time counts processed frames from 0 and does not follow samplePosition, which is
    // 24000 here. The first block advanced it even without a transport.
    EXPECT_EQ(probe->lastSteadyTime, 512);  // the second block
}

TEST_F(ClapProcessing, WritesTheMainOutputAndAddsFurtherPortsIntoTheAuxiliaryPairs) {
    auto plugin = load(kInstrument);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->auxiliaryOutputPairs(), 2u);
    EXPECT_FALSE(plugin->acceptsSidechain());
    std::vector<std::vector<float>> aux(5, std::vector<float>(64, 1.0f));
    // Two buffers make a pair: port 1 goes to entries 0 and 1, port 2 to entries 2 and 3. The null
    // entry must be skipped while its partner is still written.
    std::vector<float*> pointers{aux[0].data(), aux[1].data(), nullptr, aux[3].data(), aux[4].data()};
    plugin->auxiliaryOutputBuffers = pointers.data();
    plugin->auxiliaryOutputBufferCount = 4;  // the fifth buffer lies past the array
    Buffers buffers(64, 9.0f, 9.0f);
    plugin->process({}, buffers.left.data(), buffers.right.data(), 64);
    // The fill of 9 is gone, so the main output replaces the buffer, whereas the auxiliary buffers
    // keep their 1.0 and gain the port's signal: 1.0 + 0.125 = 1.125.
    EXPECT_EQ(buffers.left[0], 0.25f);
    EXPECT_EQ(buffers.right[63], 0.5f);
    EXPECT_EQ(aux[0][10], 1.125f);  // port 1 left added
    EXPECT_EQ(aux[1][10], 1.0625f);
    EXPECT_EQ(aux[3][10], 2.0f);  // port 2 is mono: its one channel on both sides
    EXPECT_EQ(aux[4][10], 1.0f);
}

TEST_F(ClapProcessing, FeedsTheSidechainWithSilenceForANullChannel) {
    auto plugin = load(kEffect);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->acceptsSidechain());
    EXPECT_EQ(plugin->sidechainInputs(), 1u);
    EXPECT_EQ(plugin->auxiliaryOutputPairs(), 0u);
    std::vector<float> key(32, 0.5f);
    plugin->sidechainBuffers[0] = {key.data(), nullptr};
    Buffers buffers(32, 0.25f, 0.125f);
    plugin->process({}, buffers.left.data(), buffers.right.data(), 32);
    // Input 0.25 plus key 0.5. On the right the null key channel counts as silence, so 0.125 comes
    // through unchanged.
    EXPECT_EQ(buffers.left[5], 0.75f);
    EXPECT_EQ(buffers.right[5], 0.125f);
}

TEST_F(ClapProcessing, BlocksItCannotRunLeaveEffectsDryAndInstrumentsSilent) {
    auto instrument = load(kInstrument);
    auto effect = load(kEffect);
    ASSERT_TRUE(instrument && effect);
    // An empty block and one longer than the plug-in can run. The buffers hold 4097 samples so
    // that the whole long block can be silenced.
    for (std::uint32_t frames : {0u, 4097u}) {
        Buffers a(4097, 0.5f, 0.5f), b(4097, 0.5f, 0.5f);
        instrument->process({}, a.left.data(), a.right.data(), frames);
        effect->process({}, b.left.data(), b.right.data(), frames);
        if (frames > 0) {
            EXPECT_EQ(a.left[4096], 0.0f);
        }
        EXPECT_EQ(b.left[0], 0.5f);
    }
    // Such blocks are turned away before a start is even tried.
    EXPECT_EQ(probe->startCalls, 0);

    // A refused start leaves the block unrun and keeps its events for the next block.
    probe->refuseStarts = 1;
    Buffers dry(16, 0.5f, 0.5f), silent(16, 0.5f, 0.5f);
    const std::vector<MidiEvent> note{midi(12, MidiEvent::kNoteOn, 0, 60, 100)};
    instrument->process(note, silent.left.data(), silent.right.data(), 16);
    EXPECT_EQ(silent.left[0], 0.0f);
    EXPECT_EQ(probe->eventCount, 0u);
    // The note waited at frame 12, but this block has 8 frames, so it is clamped to frame 7. The
    // start count of 2 includes the refused attempt.
    instrument->process({}, silent.left.data(), silent.right.data(), 8);
    EXPECT_EQ(probe->startCalls, 2);
    ASSERT_EQ(probe->eventCount, 1u);
    EXPECT_EQ(probe->events[0].time, 7u);  // inside the shorter block that runs it
    EXPECT_EQ(silent.left[0], 0.25f);

    // An error status counts as a block not run.
    probe->processError = true;
    effect->process({}, dry.left.data(), dry.right.data(), 16);
    // The buffer still holds 0.25 from the block before, so the instrument has to clear it when
    // the plug-in reports an error.
    instrument->process({}, silent.left.data(), silent.right.data(), 16);
    EXPECT_EQ(dry.left[0], 0.5f);
    EXPECT_EQ(silent.left[0], 0.0f);
}

TEST_F(ClapProcessing, ANoteEffectWritesSortedClampedNotesIntoTheRoomItIsGiven) {
    auto plugin = load(kNoteEffect);
    ASSERT_NE(plugin, nullptr);
    probe->emitCount = 5;
    // Channel 0x13 is masked to 3 and key 200 clamped to 127. Velocity 0.004 * 127 is about 0.51
    // and comes out as 1, since 0 would read as a note off.
    probe->emit[0] = OutputEvent{CLAP_EVENT_NOTE_ON, 9, 0, 0.004, 0x13, 200, {}, 0};
    probe->emit[1] = OutputEvent{CLAP_EVENT_MIDI, 2, 0, 0, 0, 0, {0x94, 0xC8, 0x00}, 0};  // note on, velocity 0
    probe->emit[2] = OutputEvent{CLAP_EVENT_MIDI, 2, 0, 0, 0, 0, {0xB0, 1, 2}, 0};        // not a note: ignored
    probe->emit[3] = OutputEvent{CLAP_EVENT_NOTE_ON, 1, 0, 0.5, 0, 60, {}, 1};            // another space: refused
    // Out of range on all sides: channel -1 and key -5 become 0, and velocity 2.0 becomes 127.
    probe->emit[4] = OutputEvent{CLAP_EVENT_NOTE_OFF, 4, 0, 2.0, -1, -5, {}, 0};
    const std::vector<MidiEvent> in{midi(5, MidiEvent::kNoteOn, 1, 48, 127)};
    std::array<MidiEvent, 8> out{};
    // Five scripted events and the echo of the input make six. The controller and the event from
    // another space fall away, leaving four.
    ASSERT_EQ(plugin->processNotes(in, out, 512), 4u);
    EXPECT_FALSE(probe->emitResults[3]);
    // Accepting an event does not mean it becomes a note: the controller is taken and then
    // ignored.
    EXPECT_TRUE(probe->emitResults[2]);
    // In a MIDI message the key is masked, not clamped: 0xC8 becomes 0x48, unlike key 200 in the
    // CLAP note above.
    EXPECT_EQ(out[0], (MidiEvent{2, MidiEvent::kNoteOff, 4, 0x48, 0, 0.0f}));
    EXPECT_EQ(out[1], (MidiEvent{4, MidiEvent::kNoteOff, 0, 0, 127, 0.0f}));
    EXPECT_EQ(out[2], (MidiEvent{5, MidiEvent::kNoteOn, 1, 60, 127, 0.0f}));  // the echo, an octave up
    EXPECT_EQ(out[3], (MidiEvent{9, MidiEvent::kNoteOn, 3, 127, 1, 0.0f}));

    // It speaks CLAP notes only: controllers, bends and pressure never reach it, tuning does.
    const std::vector<MidiEvent> controls{midi(0, MidiEvent::kControlChange, 0, 1, 2), midi(0, MidiEvent::kPitchBend, 0, 0, 64),
                                          midi(0, MidiEvent::kChannelPressure, 0, 0, 9),
                                          midi(0, MidiEvent::kNoteTuning, 0, 60, 0, 0.25f)};
    // Zero notes also shows that the scripted events were spent by the first call.
    EXPECT_EQ(plugin->processNotes(controls, out, 512), 0u);
    ASSERT_EQ(probe->eventCount, 1u);
    EXPECT_EQ(probe->events[0].type, CLAP_EVENT_NOTE_EXPRESSION);

    std::array<MidiEvent, 1> small{};
    EXPECT_EQ(plugin->processNotes(in, small, 512), 1u);
    EXPECT_EQ(plugin->processNotes(in, out, 0), 0u);

    // Processors other than note effects copy their input.
    auto effect = load(kEffect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->processNotes(in, out, 512), 1u);
    // The key is still 48, so this is a plain copy and not the octave echo of the note effect.
    EXPECT_EQ(out[0], in[0]);
}

} // namespace
} // namespace quorl::platform
