// The VST3 host against the test bundles: loading and its errors, buses, processing with event
// conversion and the process context, note effects, parameters in both directions, restarts,
// programs and the editor.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/platform/plugins/PluginEventLoop.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"
#include "tests/core/platform/plugins/vst3/Vst3TestSupport.h"
#include "travesty/audio_processor.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using test::fixtureBundle;

// Runs the host's Vst3Plugin against small fixture bundles and compares what each side saw. Most
// tests load a bundle with loadFixture, drive the plug-in through process, processNotes or the
// parameter and editor calls, and then read the record the fixture kept through FixtureControl.
// FixtureControl also plays the plug-in's part, sending edits, restarts, resize requests or output
// events towards the host. Calls such as takeChanges, takeGestures and takeRestartFlags hand over
// what is pending and clear it, so their order within a test matters.
std::unique_ptr<Vst3Plugin> loadFixture(const std::string& bundle, const std::string& classId) {
    std::string error;
    auto plugin = Vst3Plugin::load(fixtureBundle(bundle), classId, error, {});
    // This check is not fatal, so a failed load still returns a null pointer; callers stop with
    // ASSERT_TRUE before they use it.
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// A stereo buffer pair whose right channel holds the negated value, so swapped or doubled channels
// would show: 0.5 gives 0.5 on the left and -0.5 on the right.
struct Block {
    explicit Block(std::uint32_t frames, float value = 0.25f) : left(frames, value), right(frames, -value) {}
    std::vector<float> left, right;
};

MidiEvent event(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2,
                float value = 0.0f) {
    return MidiEvent{frame, kind, channel, data1, data2, value};
}

// One failing load: the class ID is an owned string because a case can build it at run time, as
// substr does below.
struct LoadErrorCase {
    const char* bundle;
    std::string classId;
    const char* error;
};
class Vst3LoadErrors : public ::testing::TestWithParam<LoadErrorCase> {};
TEST_P(Vst3LoadErrors, FailWithTheirSentence) {
    std::string error;
    const auto& c = GetParam();
    // The third argument receives the reason when load returns null, and the text is compared in
    // full, so a changed wording fails here too.
    EXPECT_FALSE(Vst3Plugin::load(fixtureBundle(c.bundle), c.classId, error, {}));
    EXPECT_EQ(error, c.error);
}
// The first ID is cut to 31 characters, one short of the 32 a class ID needs, and fails on its
// form alone. The other three get past that check and end in the same creation error, among them
// an ID that does load, but from the Notes bundle.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vst3LoadErrors,
    ::testing::Values(LoadErrorCase{"Synth", test::kSynthClass.substr(0, 31), "Malformed VST3 class ID"},
                      LoadErrorCase{"Synth", test::kNotesClass, "The plug-in couldn't be created"},
                      LoadErrorCase{"Broken", test::kBrokenClass, "The plug-in couldn't be created"},
                      LoadErrorCase{"Empty", test::fixtureClass(5), "The plug-in couldn't be created"}));

TEST(Vst3Load, AMissingBundleFailsWithTheLoadersSentence) {
    std::string error;
    EXPECT_FALSE(Vst3Plugin::load("/nonexistent/X.vst3", test::kSynthClass, error, {}));
    // Only a non-empty text is required here, while the cases above pin the exact sentence.
    EXPECT_FALSE(error.empty());
}

TEST(Vst3Load, RolesBusesAndParameters) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    EXPECT_EQ(synth->role(), instrument::PluginProcessor::Role::Instrument);
    // The fixture has three output buses: the main one is not counted, which leaves two extra
    // stereo pairs.
    EXPECT_EQ(synth->auxiliaryOutputPairs(), 2u);
    EXPECT_FALSE(synth->acceptsSidechain());
    const auto& parameters = synth->parameters();
    ASSERT_EQ(parameters.size(), 7u);
    EXPECT_EQ(parameters[0].title, "Gain");
    EXPECT_EQ(parameters[0].units, "dB");
    EXPECT_DOUBLE_EQ(parameters[0].defaultValue, 0.5);
    EXPECT_TRUE(parameters[1].programChange);
    // Eight steps are what the preset test further down relies on: program 3 becomes 3 / 8 =
    // 0.375.
    EXPECT_EQ(parameters[1].stepCount, 8);
    EXPECT_FALSE(parameters[5].writable);
    EXPECT_TRUE(parameters[5].hidden);
    EXPECT_TRUE(parameters[6].bypass);
    EXPECT_TRUE(parameters[0].key.empty());

    // The same three output buses on an effect give no extra pairs; its auxiliary input is the
    // sidechain.
    auto effect = loadFixture("Multi", test::kEffectClass);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->role(), instrument::PluginProcessor::Role::AudioEffect);
    EXPECT_EQ(effect->auxiliaryOutputPairs(), 0u);
    EXPECT_TRUE(effect->acceptsSidechain());
    EXPECT_TRUE(effect->parameters().empty());

    auto notes = loadFixture("Notes", test::kNotesClass);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->role(), instrument::PluginProcessor::Role::NoteEffect);
}

TEST(Vst3Process, AnInstrumentWritesItsMainBusAndAddsIntoExtraPairs) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    Block block(64);
    // Four mono buffers make two left/right pairs. They start at 1.0, so adding 0.2 reads 1.2,
    // whereas overwriting would read 0.2.
    std::vector<std::vector<float>> aux(4, std::vector<float>(64, 1.0f));
    std::vector<float*> pointers = {aux[0].data(), aux[1].data(), nullptr, aux[3].data()};
    // The plug-in is given a raw pointer to this array, so the array and the buffers behind it
    // must outlive the process calls.
    synth->auxiliaryOutputBuffers = pointers.data();
    synth->auxiliaryOutputBufferCount = pointers.size();
    synth->process({}, block.left.data(), block.right.data(), 64);
    // The main bus replaces its buffer: the 0.25 that was there is gone instead of being summed
    // with 0.1.
    EXPECT_FLOAT_EQ(block.left[63], 0.1f);
    EXPECT_FLOAT_EQ(block.right[0], 0.11f);
    EXPECT_FLOAT_EQ(aux[0][10], 1.2f);   // pair 1 left added to what was there
    EXPECT_FLOAT_EQ(aux[1][10], 1.21f);
    EXPECT_FLOAT_EQ(aux[2][10], 1.0f);   // a null entry is skipped
    EXPECT_FLOAT_EQ(aux[3][10], 1.31f);

    // Blocks it cannot run: 0 and 4097 frames silence an instrument (0 writes nothing).
    Block big(4097);
    synth->process({}, big.left.data(), big.right.data(), 4097);
    // The buffer began at 0.25 and -0.25, so zeros mean that silence was written over it and not
    // that it was left alone.
    EXPECT_EQ(big.left[4096], 0.0f);
    EXPECT_EQ(big.right[0], 0.0f);
}

TEST(Vst3Process, AnEffectPassesItsInputAndFeedsItsSidechain) {
    auto effect = loadFixture("Multi", test::kEffectClass);
    ASSERT_TRUE(effect);
    test::FixtureControl control(fixtureBundle("Multi"));
    Block block(32, 0.5f);
    std::vector<float> key(32, 0.75f);
    // A left channel alone is a valid sidechain: the plug-in still sees two channels, the missing
    // one filled with zeros.
    effect->sidechainBuffers[0] = {key.data(), nullptr};
    effect->process({}, block.left.data(), block.right.data(), 32);
    EXPECT_FLOAT_EQ(block.left[5], 0.5f);
    EXPECT_FLOAT_EQ(block.right[5], -0.5f);
    const QuorlFixtureRecord& r = *control.record();
    EXPECT_EQ(r.sidechainChannels, 2);
    EXPECT_FLOAT_EQ(r.sidechainInput[0], 0.75f);
    EXPECT_FLOAT_EQ(r.sidechainInput[1], 0.0f);  // no right channel given: silence

    Block big(4097, 0.5f);
    effect->process({}, big.left.data(), big.right.data(), 4097);
    // An effect that cannot run a block lets its input through, in contrast to the instrument
    // above, which goes silent.
    EXPECT_EQ(big.left[4096], 0.5f);  // untouched
}

TEST(Vst3Process, EventsBecomeNotesPointsAndExpressions) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    // Eleven inputs give five events and three parameter points. Notes, tuning and poly pressure
    // travel as events, while controllers, pitch bend and channel pressure become points on the
    // parameters the plug-in mapped to them. The two lists are checked separately below.
    const std::vector<MidiEvent> events = {
        event(0, MidiEvent::kNoteOn, 1, 60, 127),
        event(3, MidiEvent::kNoteOn, 1, 200, 100),     // key above 127: ignored
        event(4, MidiEvent::kNoteTuning, 1, 60, 0, 12.0f),
        event(5, MidiEvent::kNoteTuning, 1, 61, 0, 12.0f),  // not held: ignored
        event(6, MidiEvent::kPolyPressure, 1, 60, 127),
        event(7, MidiEvent::kControlChange, 0, 74, 127),
        event(8, MidiEvent::kControlChange, 0, 75, 127),   // not mapped
        event(9, MidiEvent::kPitchBend, 0, 0x7F, 0x7F),
        event(10, MidiEvent::kChannelPressure, 0, 0, 0),
        event(11, MidiEvent::kNoteOn, 1, 60, 0),          // velocity 0: a note off
        event(500, MidiEvent::kNoteOff, 2, 64, 64),       // past the block: its last frame
    };
    Block block(16);
    synth->process(events, block.left.data(), block.right.data(), 16);
    const QuorlFixtureRecord& r = *control.record();
    ASSERT_EQ(r.eventCount, 5);
    EXPECT_EQ(r.events[0].type, V3_EVENT_NOTE_ON);
    EXPECT_EQ(r.events[0].pitch, 60);
    EXPECT_EQ(r.events[0].channel, 1);
    // A note's ID is built from its channel and key, here 188, so a later tuning event can name
    // the same note without a lookup table.
    EXPECT_EQ(r.events[0].noteId, 1 * 128 + 60);
    EXPECT_FLOAT_EQ(r.events[0].velocity, 1.0f);
    EXPECT_EQ(r.events[1].type, V3_EVENT_NOTE_EXP_VALUE);
    // Tuning is sent as a note expression in which 0.5 means no change and the range 0 to 1 spans
    // 240 semitones, so 12 semitones up add 0.05.
    EXPECT_EQ(r.events[1].expression, 2u);
    EXPECT_DOUBLE_EQ(r.events[1].value, 0.55);  // 0.5 + 12 / 240
    EXPECT_EQ(r.events[2].type, V3_EVENT_POLY_PRESSURE);
    // The record keeps the pressure in its velocity field; 127 / 127 gives 1.
    EXPECT_FLOAT_EQ(r.events[2].velocity, 1.0f);
    EXPECT_EQ(r.events[3].type, V3_EVENT_NOTE_OFF);
    EXPECT_EQ(r.events[3].offset, 11);
    EXPECT_FLOAT_EQ(r.events[3].velocity, 0.0f);
    // No note on was sent for channel 2, key 64, yet its note off goes through: note offs are not
    // filtered by held keys, as tuning is.
    EXPECT_EQ(r.events[4].type, V3_EVENT_NOTE_OFF);
    // Frame 500 lies outside a block of 16, so the event is moved to the last valid index, 15, and
    // not lost.
    EXPECT_EQ(r.events[4].offset, 15);
    EXPECT_NEAR(r.events[4].velocity, 64 / 127.0, 1e-6);
    ASSERT_EQ(r.pointCount, 3);
    // Controller 74 is mapped to parameter 2, pitch bend to 3 and channel pressure to 4;
    // controller 75 has no parameter and leaves no point.
    EXPECT_EQ(r.points[0].id, 2u);
    EXPECT_EQ(r.points[0].offset, 7);
    EXPECT_DOUBLE_EQ(r.points[0].value, 1.0);
    EXPECT_EQ(r.points[1].id, 3u);
    EXPECT_DOUBLE_EQ(r.points[1].value, 1.0);  // (127 * 128 + 127) / 16383
    EXPECT_EQ(r.points[2].id, 4u);
    EXPECT_DOUBLE_EQ(r.points[2].value, 0.0);
}

TEST(Vst3Process, AllNotesOffReleasesEveryHeldKey) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    Block block(8);
    // Keys are held across process calls: these notes start in one block and are released in the
    // next.
    const std::vector<MidiEvent> on = {event(0, MidiEvent::kNoteOn, 0, 60, 100), event(1, MidiEvent::kNoteOn, 0, 64, 100)};
    synth->process(on, block.left.data(), block.right.data(), 8);
    // This event names no key, so the host has to turn it into one note off for each key it
    // remembers as held.
    const std::vector<MidiEvent> off = {event(2, MidiEvent::kAllNotesOff, 0, 0, 0)};
    synth->process(off, block.left.data(), block.right.data(), 8);
    const QuorlFixtureRecord& r = *control.record();
    ASSERT_EQ(r.eventCount, 2);
    // On channel 0 the note ID equals the key, since 0 * 128 + 60 = 60.
    EXPECT_EQ(r.events[0].noteId, 60);
    EXPECT_EQ(r.events[1].noteId, 64);
    EXPECT_EQ(r.events[1].type, V3_EVENT_NOTE_OFF);
    // Nothing is held any more; reset also forgets held keys.
    synth->process(off, block.left.data(), block.right.data(), 8);
    EXPECT_EQ(control.record()->eventCount, 0);
    synth->process(on, block.left.data(), block.right.data(), 8);
    // Reset drops the held keys without queuing note offs for them, so the all-notes-off in the
    // next block finds nothing to release.
    synth->reset();
    synth->process(off, block.left.data(), block.right.data(), 8);
    EXPECT_EQ(control.record()->eventCount, 0);
}

TEST(Vst3Process, AutomationAndLiveEditsArriveAsPoints) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    // The arguments are parameter, value and frame. The later frame is queued first on purpose for
    // the check below: the points must arrive ascending, frame 0 before frame 32.
    synth->automate(0, 0.25, 32);
    synth->automate(0, 1.5, 0);                           // clamped to 1
    synth->automate(0, std::nan(""), 64);                 // not a number: dropped
    synth->setNormalized(2, 0.4);                         // a live edit: offset 0, after automation
    // The edited value can be read back at once, before a block has carried it to the processor.
    EXPECT_DOUBLE_EQ(synth->normalized(2), 0.4);
    Block block(128);
    synth->process({}, block.left.data(), block.right.data(), 128);
    const QuorlFixtureRecord& r = *control.record();
    // Two automation points for parameter 0 and one live edit for parameter 2; the value that is
    // not a number leaves no trace.
    ASSERT_EQ(r.pointCount, 3);
    EXPECT_EQ(r.points[0].id, 0u);
    EXPECT_EQ(r.points[0].offset, 0);
    EXPECT_DOUBLE_EQ(r.points[0].value, 1.0);
    EXPECT_EQ(r.points[1].offset, 32);
    EXPECT_EQ(r.points[2].id, 2u);
    EXPECT_DOUBLE_EQ(r.points[2].value, 0.4);
    // The lists are cleared after each block.
    synth->process({}, block.left.data(), block.right.data(), 128);
    EXPECT_EQ(control.record()->pointCount, 0);
}

TEST(Vst3Process, TheContextFollowsTheTransportOrCountsOnItsOwn) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    Block block(100);
    synth->process({}, block.left.data(), block.right.data(), 100);
    synth->process({}, block.left.data(), block.right.data(), 100);
    // The context is copied, so it keeps this block's values when later blocks run.
    QuorlFixtureContext c = control.record()->context;
    // Without a transport the plug-in's own counter gives the position at the start of a block: 0
    // for the first and 100 for the second.
    EXPECT_EQ(c.projectSamples, 100);
    EXPECT_EQ(c.continuousSamples, 100);
    EXPECT_DOUBLE_EQ(c.sampleRate, 48000.0);
    EXPECT_EQ(c.state & V3_PROCESS_CTX_PLAYING, 0u);

    // The values differ from field to field, so one copied into the wrong place would be noticed.
    instrument::PluginTransport transport;
    transport.playing = 1;
    transport.looping = 1;
    transport.tempo = 96;
    transport.position = 8.5;
    transport.barStart = 8;
    transport.samplePosition = 123456;
    transport.numerator = 7;
    transport.denominator = 8;
    transport.loopStart = 4;
    transport.loopEnd = 12;
    // The plug-in keeps only this pointer, so the transport must stay alive during the process
    // calls that read it.
    synth->transport = &transport;
    synth->process({}, block.left.data(), block.right.data(), 100);
    c = control.record()->context;
    const std::uint32_t expected = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                                   V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_BAR_POSITION_VALID |
                                   V3_PROCESS_CTX_CONT_TIME_VALID | V3_PROCESS_CTX_CYCLE_ACTIVE |
                                   V3_PROCESS_CTX_CYCLE_VALID;
    // The whole state word is compared, so a flag too many fails just as a missing one does.
    EXPECT_EQ(c.state, expected);
    EXPECT_EQ(c.projectSamples, 123456);
    // The continuous count goes on from the two blocks already run, 2 * 100, and does not jump to
    // the transport's 123456.
    EXPECT_EQ(c.continuousSamples, 200);
    EXPECT_DOUBLE_EQ(c.tempo, 96);
    EXPECT_DOUBLE_EQ(c.projectQuarters, 8.5);
    EXPECT_DOUBLE_EQ(c.barQuarters, 8);
    EXPECT_DOUBLE_EQ(c.cycleStart, 4);
    EXPECT_DOUBLE_EQ(c.cycleEnd, 12);
    EXPECT_EQ(c.numerator, 7);
    EXPECT_EQ(c.denominator, 8);
}

TEST(Vst3Notes, OutputEventsBecomeSortedEngineEventsAndBadKeysAreDropped) {
    auto notes = loadFixture("Notes", test::kNotesClass);
    ASSERT_TRUE(notes);
    test::FixtureControl control(fixtureBundle("Notes"));
    // Sent after the echo of the input: out of order, out of range, a poly pressure (skipped).
    const QuorlFixtureEvent injected[] = {
        {V3_EVENT_NOTE_ON, 2, 3, 72, 0.5f, 0, 0, 0},
        {V3_EVENT_NOTE_ON, 1, 0, 128, 1.0f, 0, 0, 0},   // key above 127
        {V3_EVENT_NOTE_ON, 1, 0, -1, 1.0f, 0, 0, 0},    // negative key
        {V3_EVENT_NOTE_OFF, 1, 16, 60, 1.0f, 0, 0, 0},  // channel above 15
        {V3_EVENT_NOTE_ON, -5, 0, 40, 0.001f, 0, 0, 0}, // velocity rounds to 0: a note off at frame 0
        {V3_EVENT_POLY_PRESSURE, 0, 0, 60, 1.0f, 0, 0, 0},
        {V3_EVENT_NOTE_ON, 99, 0, 50, 2.0f, 0, 0, 0},   // past the block, velocity above 1
    };
    // These are queued for the next block only in order of sending, so the expected order below
    // has to come from the host's sorting.
    control.inject(injected, 7);
    const std::vector<MidiEvent> in = {event(3, MidiEvent::kNoteOn, 0, 60, 100), event(5, MidiEvent::kNoteOff, 0, 60, 30)};
    std::vector<MidiEvent> out(512);
    const std::size_t count = notes->processNotes(in, out, 16);
    // Two echoed and seven injected events make nine; the two bad keys, the bad channel and the
    // poly pressure drop out, which leaves five.
    ASSERT_EQ(count, 5u);
    // The velocity is 0.001 * 127 + 0.5 = 0.627, cut to 0. A MIDI note on with velocity 0 means
    // note off, so the kind is changed as well, and the offset -5 is raised to 0.
    EXPECT_EQ(out[0], event(0, MidiEvent::kNoteOff, 0, 40, 0));
    EXPECT_EQ(out[1], event(2, MidiEvent::kNoteOn, 3, 72, 64));    // 0.5 * 127 + 0.5 = 64
    // The velocity survives the trip: 100 / 127 on the way in and 100.5 cut to 100 on the way out.
    EXPECT_EQ(out[2], event(3, MidiEvent::kNoteOn, 0, 60, 100));
    // The release velocity 30 is not kept; a note off comes out with 0.
    EXPECT_EQ(out[3], event(5, MidiEvent::kNoteOff, 0, 60, 0));
    // Both values are limited: frame 99 to 15, the last of 16, and velocity 2.0 to 127.
    EXPECT_EQ(out[4], event(15, MidiEvent::kNoteOn, 0, 50, 127));

    // The output run's room bounds what is written; bad block sizes write nothing.
    std::vector<MidiEvent> small(1);
    EXPECT_EQ(notes->processNotes(in, small, 16), 1u);
    EXPECT_EQ(notes->processNotes(in, out, 0), 0u);
    EXPECT_EQ(notes->processNotes(in, out, 4097), 0u);

    // A plug-in that is no note effect copies what fits.
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    // Three equal events meet room for two: the call returns the number written, and the copy
    // takes events unchanged.
    const std::vector<MidiEvent> three(3, event(1, MidiEvent::kNoteOn, 0, 61, 90));
    std::vector<MidiEvent> two(2);
    EXPECT_EQ(synth->processNotes(three, two, 16), 2u);
    EXPECT_EQ(two[1], three[1]);
}

TEST(Vst3Parameters, DisplayAndPlainConversions) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    EXPECT_EQ(synth->display(0, 0.25), "0.25");
    // An unknown parameter gives an empty text and no error.
    EXPECT_EQ(synth->display(99, 0.25), "");
    double plain = 0;
    EXPECT_TRUE(synth->toPlain(0, 0.5, plain));
    // Normalized 0.5 is plain 50, so plain values run from 0 to 100, and the 250 below lies past
    // the upper end.
    EXPECT_DOUBLE_EQ(plain, 50);
    double value = 0;
    EXPECT_TRUE(synth->fromPlain(0, 250, value));
    EXPECT_DOUBLE_EQ(value, 1.0);  // clamped
    synth->showValue(0, -3);
    // A shown value is limited as well: -3 becomes 0.
    EXPECT_DOUBLE_EQ(synth->normalized(0), 0.0);
}

TEST(Vst3Parameters, ChangesAndGesturesFromThePluginReachTheControlSideOnce) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    // Each edit also opens and closes a gesture, so these three edits later account for six
    // gesture entries.
    control.edit(2, 0.6);
    control.edit(0, 0.3);
    control.edit(2, 0.7);  // merged into its latest value
    control.output(4, 0.9);  // written by the processor in its next block
    Block block(16);
    synth->process({}, block.left.data(), block.right.data(), 16);
    // The edits also went to the processor, as points at offset 0.
    EXPECT_EQ(control.record()->pointCount, 2);
    const auto changes = synth->takeChanges();
    // Changes come out ordered by parameter and not by time, with one entry per parameter: 2 was
    // edited before 0 but follows it here.
    EXPECT_EQ(changes, (std::vector<ControllablePlugin::Change>{{0, 0.3}, {2, 0.7}, {4, 0.9}}));
    EXPECT_DOUBLE_EQ(synth->normalized(4), 0.9);  // the output value reached the controller
    EXPECT_TRUE(synth->takeChanges().empty());
    const auto gestures = synth->takeGestures();
    // Gestures are not merged as changes are: two edits of parameter 2 keep two begin/end pairs.
    ASSERT_EQ(gestures.size(), 6u);
    EXPECT_EQ(gestures[0], (ControllablePlugin::Gesture{2, true}));
    EXPECT_EQ(gestures[1], (ControllablePlugin::Gesture{2, false}));
    EXPECT_TRUE(synth->takeGestures().empty());
}

TEST(Vst3Parameters, RestartsRaiseFlagsOnceAndNewTitlesAreRead) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    // The arguments are the restart flags, the new title and the new latency.
    control.restart(V3_RESTART_PARAM_TITLES_CHANGED | V3_RESTART_LATENCY_CHANGED, "Volume", 64);
    // The reported latency alone changes nothing yet; the host keeps its old number until
    // refreshLatency is called.
    EXPECT_EQ(synth->latencyFrames(), 0u);
    EXPECT_EQ(synth->takeRestartFlags(), ControllablePlugin::kRestartLatency | ControllablePlugin::kRestartParameters);
    EXPECT_EQ(synth->parameters()[0].title, "Volume");
    EXPECT_EQ(synth->takeRestartFlags(), 0u);
    // The result tells whether the number changed: true for 0 to 64, then false, as 64 is already
    // known.
    EXPECT_TRUE(synth->refreshLatency());
    EXPECT_EQ(synth->latencyFrames(), 64u);
    EXPECT_FALSE(synth->refreshLatency());
    control.restart(V3_RESTART_IO_CHANGED, nullptr, 64);
    // A change of the buses has no flag on the host's side, so the request is passed over.
    EXPECT_EQ(synth->takeRestartFlags(), 0u);
}

TEST(Vst3Processor, OfflineSwitchesTheProcessModeOnChangeOnly) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl control(fixtureBundle("Synth"));
    // The count is taken after loading, which already activates the plug-in, so only later
    // activations are measured.
    const int activations = control.record()->activations;
    synth->setOffline(true);
    EXPECT_EQ(control.record()->setupMode, V3_OFFLINE);
    // VST3 allows a new processing setup only while the plug-in is inactive, so a change of mode
    // costs one more activation. Repeating the same mode must not cost another.
    EXPECT_EQ(control.record()->activations, activations + 1);
    synth->setOffline(true);
    EXPECT_EQ(control.record()->activations, activations + 1);
    synth->setOffline(false);
    EXPECT_EQ(control.record()->setupMode, V3_REALTIME);
}

TEST(Vst3Presets, ProgramsAreListedTrimmedAndLoadThroughTheProgramParameter) {
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    const auto presets = synth->presets();
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets[0], (ControllablePlugin::Preset{"Init", 1}));
    EXPECT_EQ(presets[3].name, "Program 3");
    // Clears flags that may be pending, so the check below sees only what loadPreset raised.
    synth->takeRestartFlags();
    EXPECT_TRUE(synth->loadPreset(3));
    EXPECT_DOUBLE_EQ(synth->normalized(1), 0.375);  // program 3 of a parameter with 8 steps
    EXPECT_EQ(synth->takeRestartFlags(), ControllablePlugin::kRestartParameters);
    EXPECT_TRUE(synth->loadPreset(7));
    EXPECT_DOUBLE_EQ(synth->normalized(1), 0.875);
    // Presets are numbered 0 to 7, so 8 is one past the end and is refused.
    EXPECT_FALSE(synth->loadPreset(8));
    // The flag of program 3 was already taken above; this one is left from program 7.
    EXPECT_EQ(synth->takeRestartFlags(), ControllablePlugin::kRestartParameters);
}

struct ResizeSeen {
    int calls = 0;
    std::uint32_t width = 0, height = 0;
};
// A plain function with a context pointer: setResizeHandler gets both and hands the pointer back
// with each call. The count shows a size that is delivered twice.
void onResize(void* context, std::uint32_t width, std::uint32_t height) {
    auto* seen = static_cast<ResizeSeen*>(context);
    ++seen->calls;
    seen->width = width;
    seen->height = height;
}

TEST(Vst3Editor, OpensResizesThroughTheHandlerAndCloses) {
    ManualEventLoop loop;
    // The loop is set before the plug-in is loaded, and the inner scope destroys the plug-in
    // before the loop is unset, so the view can still remove its timer.
    setPluginEventLoop(&loop);
    {
        auto synth = loadFixture("Synth", test::kSynthClass);
        ASSERT_TRUE(synth);
        test::FixtureControl control(fixtureBundle("Synth"));
        EXPECT_TRUE(synth->hasEditor());
        std::uint32_t width = 0, height = 0;
        // A null parent window is refused before the checks on a real opening.
        EXPECT_FALSE(synth->openEditor(nullptr, width, height));
        void* parent = reinterpret_cast<void*>(std::uintptr_t{0x1234});
        ASSERT_TRUE(synth->openEditor(parent, width, height));
        EXPECT_EQ(width, 300u);
        EXPECT_EQ(height, 200u);
        EXPECT_TRUE(synth->editorResizable());
        // The view's timer runs on the host's loop.
        EXPECT_EQ(loop.timerCount(), 1u);
        const int fires = control.record()->timerFires;
        loop.advance(50);
        // Timers fire only while the loop is advanced, so the count is exact: three in this step,
        // measured from the count after opening.
        EXPECT_EQ(control.record()->timerFires, fires + 3);

        ResizeSeen seen;
        synth->setResizeHandler(onResize, &seen);
        EXPECT_EQ(control.resize(640, 480, 0), V3_OK);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.width, 640u);
        EXPECT_EQ(seen.height, 480u);
        // A granted request reaches both sides: the handler is told first-hand, and the view is
        // given its new size.
        EXPECT_EQ(control.record()->viewWidth, 640);
        // A refused request must not reach the handler, so its count stays at 1.
        EXPECT_EQ(control.resize(10, 10, 1), V3_INVALID_ARG);
        EXPECT_EQ(seen.calls, 1);
        // Asked for on another thread, the size waits for the next main-thread service, where
        // the handler and the view get it once.
        std::int32_t answer = 0;
        // Joining the thread before the checks makes its answer visible here and ensures that the
        // request is already waiting.
        std::thread([&] { answer = control.resize(800, 600, 0); }).join();
        EXPECT_EQ(answer, V3_OK);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(control.record()->viewWidth, 640);
        // Taking changes doubles as the main thread's service, which applies the waiting size; no
        // separate call is needed.
        synth->takeChanges();
        EXPECT_EQ(seen.calls, 2);
        EXPECT_EQ(seen.width, 800u);
        EXPECT_EQ(seen.height, 600u);
        EXPECT_EQ(control.record()->viewWidth, 800);
        EXPECT_EQ(control.record()->viewHeight, 600);
        synth->takeChanges();
        EXPECT_EQ(seen.calls, 2);

        std::uint32_t w = 20, h = 500;
        synth->constrainEditorSize(w, h);
        // The plug-in's minimum width of 100 raises 20, while a height of 500 is acceptable and
        // stays.
        EXPECT_EQ(w, 100u);
        EXPECT_EQ(h, 500u);
        // The opposite direction: a size chosen by the host goes to the view.
        synth->setEditorSize(400, 300);
        EXPECT_EQ(control.record()->viewWidth, 400);
        EXPECT_EQ(control.record()->viewHeight, 300);

        // Opening again replaces the view; closing removes its timer.
        ASSERT_TRUE(synth->openEditor(parent, width, height));
        EXPECT_EQ(loop.timerCount(), 1u);
        synth->closeEditor();
        EXPECT_EQ(loop.timerCount(), 0u);
        EXPECT_EQ(control.record()->timersRegistered, 0);
        // A second close finds no view and does nothing, and without a view the editor is not
        // resizable.
        synth->closeEditor();
        EXPECT_FALSE(synth->editorResizable());
        // Left open: destruction closes it.
        ASSERT_TRUE(synth->openEditor(parent, width, height));
    }
    EXPECT_EQ(loop.timerCount(), 0u);
    setPluginEventLoop(nullptr);
}

TEST(Vst3Editor, AnEffectWithoutAViewHasNoEditor) {
    auto effect = loadFixture("Multi", test::kEffectClass);
    ASSERT_TRUE(effect);
    EXPECT_FALSE(effect->hasEditor());
    std::uint32_t width = 0, height = 0;
    // The parent is not null, so the refusal comes from the missing view and not from the check on
    // the parent.
    EXPECT_FALSE(effect->openEditor(reinterpret_cast<void*>(std::uintptr_t{1}), width, height));
}

TEST(Vst3Lifecycle, DestructionTerminatesAndUnsetsTheHandler) {
    test::FixtureControl control(fixtureBundle("Synth"));
    auto synth = loadFixture("Synth", test::kSynthClass);
    ASSERT_TRUE(synth);
    test::FixtureControl loaded(fixtureBundle("Synth"));
    ASSERT_TRUE(loaded.record);
    EXPECT_EQ(loaded.record()->handlerSet, 1);
    // Only the difference counts, so objects terminated earlier in the same process do not disturb
    // the check.
    const int terminated = loaded.record()->terminated;
    synth.reset();
    EXPECT_EQ(loaded.record()->handlerSet, 0);
    EXPECT_EQ(loaded.record()->terminated, terminated + 1);  // one object: terminated once
}

} // namespace
} // namespace quorl::platform
