/*
 * Drives AudioUnitProcessor against a scripted unit and checks both directions of the traffic
 * between them. A test builds a shape, makes a unit from it, binds the unit with configure and
 * then runs blocks; afterwards it reads the processed samples and the unit's own log of renders,
 * MIDI, parameters and host answers. Effects process the caller's buffers in place, instruments
 * overwrite them, and MIDI processors turn notes into notes. The expected numbers rest on a rate
 * of 48000 and a limit of 4096 frames per block.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/platform/audio/AudioUnitInserts.h"
#include "tests/core/platform/audio/TestAudioUnits.h"

namespace quorl::platform {
namespace {

using instrument::MidiEvent;
using test::SentMidi;
using test::TestAudioUnit;
using test::TestUnitShape;
using Role = instrument::PluginProcessor::Role;

// The parameters are deliberately out of id order and mixed in flags: 5 is unreadable, while 7 and
// 5 both carry a name to release. A processor should therefore list 2, 3, 7 and release two names.
// The latency of 0.01 s is 480 frames at 48000.
TestUnitShape effectShape() {
    TestUnitShape shape;
    shape.type = au::kTypeEffect;
    shape.inputElements = 2;
    shape.latencySeconds = 0.01;
    shape.parameters = {{7, 0, 1, true, true}, {2, -10, 10, true, false}, {5, 0, 100, false, true}, {3, 20, 20000}};
    return shape;
}

// outputs is what the unit reports as its element count; acceptedOutputs is the first element
// index that refuses the stream format. Setting it below outputs gives a unit that promises more
// elements than it lets the host use.
TestUnitShape instrumentShape(std::uint32_t outputs, std::uint32_t acceptedOutputs = 16) {
    TestUnitShape shape;
    shape.type = au::kTypeInstrument;
    shape.outputElements = outputs;
    shape.formatOutputElements = acceptedOutputs;
    return shape;
}

TestUnitShape midiShape() {
    TestUnitShape shape;
    shape.type = au::kTypeMidiProcessor;
    return shape;
}

MidiEvent event(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2,
                float value = 0.0f) {
    return MidiEvent{frame, kind, channel, data1, data2, value};
}

// In rows with known false the role column is not used: the test then expects the starting value
// to survive.
struct RoleCase {
    const char* type;
    bool known;
    Role role;
};

class AudioUnitRole : public ::testing::TestWithParam<RoleCase> {};

TEST_P(AudioUnitRole, MapsTheComponentType) {
    const auto [type, known, role] = GetParam();
    // The row holds a plain pointer, so the four letters are copied into an array of the size a
    // four-letter literal has, terminator included.
    const char code[5] = {type[0], type[1], type[2], type[3], 0};
    Role found = Role::Instrument;
    EXPECT_EQ(AudioUnitProcessor::roleFor(au::fourCharCode(code), found), known);
    EXPECT_EQ(found, known ? role : Role::Instrument) << "an unknown type leaves the role alone";
}

INSTANTIATE_TEST_SUITE_P(Types, AudioUnitRole, ::testing::Values(
    RoleCase{"aufx", true, Role::AudioEffect}, RoleCase{"aumf", true, Role::AudioEffect},
    RoleCase{"aumi", true, Role::NoteEffect}, RoleCase{"aumu", true, Role::Instrument},
    RoleCase{"augn", false, Role::AudioEffect}, RoleCase{"aufc", false, Role::AudioEffect}));

TEST(AudioUnitConfigure, PreparesAnEffectWithSidechainRangesAndLatency) {
    TestAudioUnit unit(effectShape());
    AudioUnitProcessor processor;
    ASSERT_EQ(processor.configure(&unit), 0);
    EXPECT_EQ(processor.role(), Role::AudioEffect);
    EXPECT_TRUE(processor.acceptsSidechain());
    EXPECT_TRUE(unit.hasSidechainCallback());
    EXPECT_EQ(processor.sidechainInputs(), 1u);
    EXPECT_STREQ(processor.sidechainInputName(0), "Sidechain");
    EXPECT_EQ(processor.auxiliaryOutputPairs(), 0u);
    EXPECT_EQ(processor.restFrames(), 0xFFFFFFFFu);
    EXPECT_EQ(processor.latencyFrames(), 480u);
    EXPECT_EQ(unit.maximumFrames, 4096u);
    // This also demands that the older transportState entry is left null, since the unit asks
    // through transportState2 alone.
    EXPECT_TRUE(unit.hasHostCallbacks());
    EXPECT_EQ(unit.initializations, 1u);
    ASSERT_EQ(processor.ranges().size(), 3u) << "the unreadable parameter is left out";
    EXPECT_EQ(processor.ranges()[0].id, 2u);
    EXPECT_EQ(processor.ranges()[0].minimum, -10.0);
    EXPECT_EQ(processor.ranges()[1].id, 3u);
    EXPECT_EQ(processor.ranges()[2].id, 7u);
    EXPECT_EQ(unit.releasedNames, 2u) << "every name the info marks as ours is released, readable or not";
}

TEST(AudioUnitConfigure, AnEffectWithOneInputHasNoSidechain) {
    TestUnitShape shape = effectShape();
    shape.inputElements = 1;
    TestAudioUnit unit(shape);
    AudioUnitProcessor processor;
    ASSERT_EQ(processor.configure(&unit), 0);
    EXPECT_FALSE(processor.acceptsSidechain());
    EXPECT_EQ(processor.sidechainInputs(), 0u);
}

// pairs is the smallest of outputs, accepted and 16, less one for the main element. With 5 outputs
// of which 3 are accepted that is 2; with 20 and 32 the cap of 16 decides and leaves 15.
struct ExtraCase {
    std::uint32_t outputs;
    std::uint32_t accepted;
    std::uint32_t pairs;
};

class AudioUnitExtraOutputs : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(AudioUnitExtraOutputs, CountsTheAcceptedElementsUpToSixteen) {
    TestAudioUnit unit(instrumentShape(GetParam().outputs, GetParam().accepted));
    AudioUnitProcessor processor;
    ASSERT_EQ(processor.configure(&unit), 0);
    EXPECT_EQ(processor.role(), Role::Instrument);
    EXPECT_EQ(processor.auxiliaryOutputPairs(), GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(Elements, AudioUnitExtraOutputs, ::testing::Values(
    ExtraCase{1, 16, 0}, ExtraCase{4, 16, 3}, ExtraCase{5, 3, 2}, ExtraCase{20, 32, 15}, ExtraCase{2, 1, 0}));

// Each shape breaks one step of configure. A failing initialize passes its own -4 through, whereas
// the -50 of an unreadable description comes back as -10877. The effect shapes do have readable
// parameters, so the empty ranges show that a refused configure leaves none behind.
TEST(AudioUnitConfigure, RefusalsReturnTheirStatus) {
    TestUnitShape unreadable;
    unreadable.descriptionFails = true;
    TestUnitShape generator;
    generator.type = au::fourCharCode("augn");
    TestUnitShape noInput = effectShape();
    noInput.refuseInputFormat = true;
    TestUnitShape noInit = effectShape();
    noInit.initializeStatus = -4;
    TestUnitShape noMidi = midiShape();
    noMidi.refuseMidiCallback = true;

    struct Case {
        TestUnitShape shape;
        au::OSStatus status;
    };
    const std::vector<Case> cases{{unreadable, -10877}, {generator, -10877}, {noInput, -10877},
                                  {noInit, -4}, {noMidi, au::kErrInvalidProperty}};
    for (const Case& c : cases) {
        TestAudioUnit unit(c.shape);
        AudioUnitProcessor processor;
        EXPECT_EQ(processor.configure(&unit), c.status);
        EXPECT_TRUE(processor.ranges().empty());
    }
    AudioUnitProcessor processor;
    EXPECT_EQ(processor.configure(nullptr), -10877);
}

// An effect that is already configured, with a gain of 0.5, so an input of 1 reads as 1 when dry
// and 0.5 when wet. The constructor uses EXPECT because the ASSERT macros return from the function
// and cannot be used in a constructor. The unit is declared before the processor that points at
// it, so it is destroyed after it.
class AudioUnitEffect : public ::testing::Test {
protected:
    AudioUnitEffect() : unit(effectShape()) {
        EXPECT_EQ(processor.configure(&unit), 0);
        unit.gain = 0.5f;
    }

    // One block of constant input through the processor.
    std::vector<float> block(std::uint32_t frames, float input = 1.0f) {
        // The processor writes over its input, so both channels are refilled before each block;
        // otherwise the second block would start from wet samples. The caller gets a copy of the
        // left channel and reads the right one from the member.
        left.assign(frames, input);
        right.assign(frames, input);
        processor.process({}, left.data(), right.data(), frames);
        return left;
    }

    TestAudioUnit unit;
    AudioUnitProcessor processor;
    std::vector<float> left, right;
};

// Dividing by 65 and not 64 keeps both ends of the fade off the pure values: the first sample is
// about 0.9923, the 64th about 0.5077, and only the 65th is exactly wet.
TEST_F(AudioUnitEffect, TheFirstGoodBlockRisesFromDryOverSixtyFourFrames) {
    const auto out = block(128);
    // sample i = dry + (wet - dry) * (i + 1) / 65, with dry 1 and wet 0.5
    EXPECT_FLOAT_EQ(out[0], 1.0f - 0.5f * 1.0f / 65.0f);
    EXPECT_FLOAT_EQ(out[63], 1.0f - 0.5f * 64.0f / 65.0f);
    EXPECT_FLOAT_EQ(out[64], 0.5f);
    EXPECT_FLOAT_EQ(right[127], 0.5f);
    EXPECT_FLOAT_EQ(block(16)[0], 0.5f) << "no fade while the unit keeps rendering";
    EXPECT_EQ(unit.lastSampleTime, 128.0) << "the time stamp counts rendered frames";
}


// Runs the same sequence with blocks shorter than, equal to and longer than the 64-frame fade.
class AudioUnitCrossFade : public AudioUnitEffect, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(AudioUnitCrossFade, FailingAndRecoveringFadeBothWays) {
    const std::uint32_t frames = GetParam();
    // A short block squeezes the whole fade into itself and does not carry it into the next one.
    // With one frame n is 1, the index list is {0, 0}, and the single sample sits halfway: 0.5 +
    // 0.5 * 1 / 2 = 0.75.
    const std::uint32_t n = std::min(frames, 64u);
    block(128);  // wet, last sample 0.5
    unit.failRender = true;
    auto out = block(frames);
    EXPECT_EQ(processor.failureCount(), 1u);
    // From the last rendered sample (0.5) to the dry input (1).
    for (std::uint32_t i : {0u, n - 1}) EXPECT_FLOAT_EQ(out[i], 0.5f + 0.5f * static_cast<float>(i + 1) / static_cast<float>(n + 1));
    if (frames > 64) {
        EXPECT_FLOAT_EQ(out[64], 1.0f);
    }
    // The count grows with each failed block in a row and returns to 0 at the first good one. The
    // fade belongs to the change between wet and dry, so a second failure starts dry at once.
    out = block(frames);
    EXPECT_EQ(processor.failureCount(), 2u);
    EXPECT_FLOAT_EQ(out[0], 1.0f) << "dry again, no fade";

    unit.failRender = false;
    out = block(frames);
    EXPECT_EQ(processor.failureCount(), 0u);
    for (std::uint32_t i : {0u, n - 1}) EXPECT_FLOAT_EQ(out[i], 1.0f - 0.5f * static_cast<float>(i + 1) / static_cast<float>(n + 1));
    if (frames > 64) {
        EXPECT_FLOAT_EQ(out[64], 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, AudioUnitCrossFade, ::testing::Values(1u, 16u, 64u, 512u));

// 4097 is one frame past the limit, and 0 is nothing to do. In both cases the unit is not called
// and the samples stay as the dry signal; an instrument with an oversized block is silenced
// instead.
TEST_F(AudioUnitEffect, OversizedAndEmptyBlocksLeaveTheEffectsBuffersAlone) {
    const auto renders = unit.renders;
    std::vector<float> l(4097, 0.3f), r(4097, 0.3f);
    processor.process({}, l.data(), r.data(), 4097);
    processor.process({}, l.data(), r.data(), 0);
    EXPECT_EQ(l[4096], 0.3f);
    EXPECT_EQ(r[0], 0.3f);
    EXPECT_EQ(unit.renders, renders);
}

// The first block makes the unit pass buffers with memory, which the callback must fill. The
// direct calls after it still reach the last block's left and right, so those vectors must not be
// resized in between.
TEST_F(AudioUnitEffect, TheInputCallbackCopiesOrPointsAndRefusesWhatItCannotFeed) {
    unit.pullIntoOwnBuffers = true;
    EXPECT_FLOAT_EQ(block(128)[100], 0.5f);
    EXPECT_EQ(unit.inputStatus, 0);

    // One buffer has memory and one has none, so a single call covers copying and pointing. The
    // empty list is accepted even at 4097 frames, so having no buffers counts before the frame
    // limit. Eight floats give the byte size of 32.
    std::array<float, 8> buffer{};
    au::BufferList data;
    data.count = 2;
    data.buffers[0] = {1, 0, buffer.data()};
    data.buffers[1] = {1, 0, nullptr};
    EXPECT_EQ(unit.pullInput(4097, data), -10874);
    au::BufferList none;
    EXPECT_EQ(unit.pullInput(4097, none), 0) << "no buffers: nothing to do";
    EXPECT_EQ(unit.pullInput(8, data), 0);
    EXPECT_EQ(buffer[7], left[7]) << "copied from the block's (in-place) left buffer";
    EXPECT_EQ(data.buffers[1].data, right.data()) << "a buffer without memory points at the input";
    EXPECT_EQ(data.buffers[0].byteSize, 32u);
}

TEST_F(AudioUnitEffect, TheSidechainCallbackFeedsInputZeroOrSilence) {
    // With gain 0 and mix 1 the output is the sidechain signal alone, so what the callback
    // delivered can be read straight from the block.
    unit.gain = 0.0f;
    unit.sidechainMix = 1.0f;
    std::vector<float> key(128, 0.25f);
    processor.sidechainBuffers[0] = {key.data(), nullptr};
    // This block uses up the opening fade. Sample 10 lies within its 64 frames and would still
    // hold part of the dry input, so the values are read from the next block.
    block(128);
    auto out = block(128);
    EXPECT_FLOAT_EQ(left[10], 0.25f);
    EXPECT_FLOAT_EQ(right[10], 0.0f) << "a null right channel is fed silence";
    processor.sidechainBuffers[0] = {nullptr, nullptr};
    out = block(128);
    EXPECT_FLOAT_EQ(out[10], 0.0f);
    au::BufferList data;
    EXPECT_EQ(unit.pullSidechain(4097, data), -10874);
}

// The unit swaps the pointers in the output list for its own memory during the render. The result
// must be taken from wherever the list points afterwards; sample 100 lies past the fade and is
// therefore purely wet.
TEST_F(AudioUnitEffect, ARenderIntoTheUnitsOwnBuffersIsCopied) {
    unit.replaceOutputPointers = true;
    EXPECT_FLOAT_EQ(block(128)[100], 0.5f);
}

// Without a transport the callbacks refuse. With one they read it through the pointer at call
// time, so later edits to the struct show up without setting it again. The numbers agree with each
// other: at tempo 120 a beat is 24000 frames, and 2.25 beats are 54000.
TEST(AudioUnitHost, CallbacksAnswerFromTheTransportOrRefuse) {
    TestAudioUnit unit(effectShape());
    AudioUnitProcessor processor;
    ASSERT_EQ(processor.configure(&unit), 0);
    unit.queryHost();
    EXPECT_EQ(unit.hostStatus, -10863);

    instrument::PluginTransport transport;
    transport.playing = 1;
    transport.looping = 1;
    transport.tempo = 120.0;
    transport.position = 2.25;
    transport.barStart = 0.0;
    transport.samplePosition = 54000;
    transport.numerator = 6;
    transport.denominator = 8;
    transport.loopStart = 4.0;
    transport.loopEnd = 12.0;
    processor.transport = &transport;
    unit.queryHost();
    EXPECT_EQ(unit.hostStatus, 0);
    EXPECT_EQ(unit.beat, 2.25);
    EXPECT_EQ(unit.tempo, 120.0);
    EXPECT_EQ(unit.framesToNextBeat, 18000u);  // 48000 * 0.75 beats * 60 / 120
    EXPECT_EQ(unit.numerator, 6.0f);
    EXPECT_EQ(unit.denominator, 8u);
    EXPECT_EQ(unit.downbeat, 0.0);
    EXPECT_TRUE(unit.playing);
    EXPECT_FALSE(unit.recording);
    EXPECT_TRUE(unit.transportChanged);
    EXPECT_EQ(unit.sampleInTimeline, 54000.0);
    EXPECT_TRUE(unit.cycling);
    EXPECT_EQ(unit.cycleStart, 4.0);
    EXPECT_EQ(unit.cycleEnd, 12.0);
    // Nothing was edited since the last query, so the change has already been reported and is not
    // repeated. This call passes null for the other results, which the callback has to accept.
    bool changed = true;
    EXPECT_EQ(unit.askTransportChangedOnly(changed), 0);
    EXPECT_FALSE(changed);
    // Stopping is a change again. The tempo of 0 would be a divisor in the distance to the next
    // beat, so the answer is 0 frames.
    transport.playing = 0;
    transport.tempo = 0.0;
    unit.queryHost();
    EXPECT_TRUE(unit.transportChanged);
    EXPECT_EQ(unit.framesToNextBeat, 0u) << "a stopped clock gives no distance";
}

// The shape varies by test, so the unit is made in configure and held by pointer. Call configure
// once per test: a second call destroys the old unit while the processor still points at it. Its
// ASSERT leaves only the helper, not the test that called it.
class AudioUnitInstrument : public ::testing::Test {
protected:
    void configure(TestUnitShape shape) {
        unit = std::make_unique<TestAudioUnit>(std::move(shape));
        ASSERT_EQ(processor.configure(unit.get()), 0);
    }
    void block(std::span<const MidiEvent> events, std::uint32_t frames = 64) {
        // The 9 stands for leftover content. An instrument must overwrite its buffers, so any 9
        // that survives shows up as a failure.
        left.assign(frames, 9.0f);
        right.assign(frames, 9.0f);
        processor.process(events, left.data(), right.data(), frames);
    }

    std::unique_ptr<TestAudioUnit> unit;
    AudioUnitProcessor processor;
    std::vector<float> left, right;
};

TEST_F(AudioUnitInstrument, OversizedBlocksAndMissingUnitsAreSilent) {
    AudioUnitProcessor unbound;
    std::vector<float> l(4097, 9.0f), r(4097, 9.0f);
    unbound.process({}, l.data(), r.data(), 64);
    EXPECT_EQ(l[0], 9.0f) << "an unbound processor is an effect: dry";
    configure(instrumentShape(1));
    processor.process({}, l.data(), r.data(), 4097);
    EXPECT_EQ(l[4096], 0.0f);
    EXPECT_EQ(r[0], 0.0f);
    unit->failRender = true;
    block({});
    EXPECT_EQ(left[63], 0.0f) << "a failed instrument is silent, whatever its buffers held";
}

// The table holds a left and a right pointer per extra pair, so four entries cover pairs 1 and 2
// of the three. Element e renders 0.25 * (e + 1) and is added to the 1 already there. Pair 2 is
// still rendered although its left pointer is null, because its right one is wanted.
TEST_F(AudioUnitInstrument, ExtraOutputsAddIntoTheAuxiliaryBuffers) {
    configure(instrumentShape(4));
    ASSERT_EQ(processor.auxiliaryOutputPairs(), 3u);
    std::vector<float> a(64, 1.0f), b(64, 1.0f), c(64, 1.0f);
    std::array<float*, 4> aux{a.data(), b.data(), nullptr, c.data()};
    processor.auxiliaryOutputBuffers = aux.data();
    processor.auxiliaryOutputBufferCount = 4;  // pair 3 lies past the table
    block({});
    EXPECT_FLOAT_EQ(a[5], 1.5f);   // 1 + 0.25 * 2
    EXPECT_FLOAT_EQ(b[5], 1.5f);
    EXPECT_FLOAT_EQ(c[5], 1.75f);  // pair 2's right: 1 + 0.25 * 3, its null left skipped
    EXPECT_EQ(unit->elementRenders[3], 0u);
    processor.auxiliaryOutputBufferCount = 0;
    block({});
    EXPECT_EQ(unit->elementRenders[1], 1u) << "no buffers, no render";
}

struct MidiCase {
    const char* name;
    std::vector<MidiEvent> events;
    std::vector<SentMidi> sent;
};

class AudioUnitMidi : public AudioUnitInstrument, public ::testing::WithParamInterface<MidiCase> {};

// The block is 32 frames long, so an event at frame 40 is moved to the last frame, 31. Channels
// are cut to four bits and data to seven: channel 0x1F becomes 15, 0x87 becomes 7, 0x90 becomes 16
// and a velocity of 0xFF becomes 0x7F.
TEST_P(AudioUnitMidi, SendsTheEventTable) {
    configure(instrumentShape(1));
    block(GetParam().events, 32);
    EXPECT_EQ(unit->sentMidi(), GetParam().sent);
}

// The standard MIDI sequence for the pitch bend range, here on channel 2: controllers 101 and 100
// select parameter 0, 6 and 38 set 48 semitones and 0 cents, and the final pair of 127s deselects
// it so that later data entry cannot alter the range.
const std::vector<SentMidi> kRangeSetup{{0xB2, 101, 0, 0}, {0xB2, 100, 0, 0}, {0xB2, 6, 48, 0},
                                        {0xB2, 38, 0, 0}, {0xB2, 101, 127, 0}, {0xB2, 100, 127, 0}};

std::vector<SentMidi> withSetup(std::vector<SentMidi> tail) {
    std::vector<SentMidi> all = kRangeSetup;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// One such event is sent on all sixteen channels, whatever channel it names; the table's event
// names channel 3.
std::vector<SentMidi> allNotesOff(std::uint32_t frame) {
    std::vector<SentMidi> sent;
    for (std::uint32_t c = 0; c < 16; ++c) sent.push_back({0xB0 + c, 123, 0, frame});
    return sent;
}

// Kind 6 carries a tuning in semitones and becomes a bend of 8192 + value / 48 * 8192, rounded and
// held to 0..16383, sent as low then high seven bits. A value of 48 gives 16384, held to 127, 127;
// a value of 1 gives 8362.67, so 8363 = 65 * 128 + 43. A note that starts while the bend is off
// centre is preceded by a centring bend; once centred, notes go out alone.
INSTANTIATE_TEST_SUITE_P(Events, AudioUnitMidi, ::testing::Values(
    MidiCase{"NoteOn", {event(3, 0, 1, 60, 100)}, {{0x91, 60, 100, 3}}},
    MidiCase{"NoteOnVelocityZero", {event(3, 0, 1, 60, 0)}, {{0x81, 60, 0, 3}}},
    MidiCase{"NoteOff", {event(40, 1, 0, 61, 0xFF)}, {{0x80, 61, 0x7F, 31}}},
    MidiCase{"AllNotesOff", {event(5, 2, 3, 0, 0)}, allNotesOff(5)},
    MidiCase{"Controller", {event(0, 3, 0x1F, 0x87, 0x90)}, {{0xBF, 7, 16, 0}}},
    MidiCase{"PitchBend", {event(0, 4, 0, 1, 64)}, {{0xE0, 1, 64, 0}}},
    MidiCase{"ChannelPressure", {event(0, 5, 0, 9, 70)}, {{0xD0, 70, 0, 0}}},
    MidiCase{"PolyPressure", {event(0, 7, 0, 60, 70)}, {{0xA0, 60, 70, 0}}},
    MidiCase{"TuningUp", {event(0, 6, 2, 60, 0, 48.0f)}, withSetup({{0xE2, 127, 127, 0}})},
    MidiCase{"TuningDown", {event(0, 6, 2, 60, 0, -48.0f)}, withSetup({{0xE2, 0, 0, 0}})},
    MidiCase{"TuningCentre", {event(0, 6, 2, 60, 0, 0.0f)}, withSetup({{0xE2, 0, 64, 0}})},
    MidiCase{"TuningBeyondTheRange", {event(0, 6, 2, 60, 0, 500.0f)}, withSetup({{0xE2, 127, 127, 0}})},
    // 8192 + 0.5 / 48 * 8192 = 8277.33 -> 8277 = 64 * 128 + 85
    MidiCase{"TuningThenNote", {event(0, 6, 2, 60, 0, 0.5f), event(1, 0, 2, 60, 90), event(2, 0, 2, 62, 90)},
             withSetup({{0xE2, 85, 64, 0}, {0xE2, 0, 64, 1}, {0x92, 60, 90, 1}, {0x92, 62, 90, 2}})},
    MidiCase{"CentredTuningClearsTheBend", {event(0, 6, 2, 60, 0, 1.0f), event(0, 6, 2, 60, 0, 0.0f), event(1, 0, 2, 60, 90)},
             withSetup({{0xE2, 43, 65, 0}, {0xE2, 0, 64, 0}, {0x92, 60, 90, 1}})}),
    [](const ::testing::TestParamInfo<MidiCase>& info) { return std::string(info.param.name); });

// Each tuning event sends one bend, but the six set-up messages go out just the first time a
// channel is tuned. Channel 4 accounts for 7 and then 1, channel 5 for another 7, which makes 15.
TEST_F(AudioUnitInstrument, TheRangeSetUpIsSentOncePerChannel) {
    configure(instrumentShape(1));
    const std::vector<MidiEvent> events{event(0, 6, 4, 60, 0, 0.0f)};
    block(events);
    block(events);
    const std::vector<MidiEvent> other{event(0, 6, 5, 60, 0, 0.0f)};
    block(other);
    EXPECT_EQ(unit->midiCount, 6u + 1u + 1u + 6u + 1u);
}

// Both units share one shape and differ in type alone, so the type decides whether events are
// forwarded.
TEST(AudioUnitMidiTypes, APlainEffectGetsNoMidiAndAMusicEffectDoes) {
    const std::vector<MidiEvent> events{event(0, 0, 0, 60, 100)};
    for (const auto& [type, count] : {std::pair{au::kTypeEffect, 0u}, std::pair{au::kTypeMusicEffect, 1u}}) {
        TestUnitShape shape = effectShape();
        shape.type = type;
        TestAudioUnit unit(shape);
        AudioUnitProcessor processor;
        ASSERT_EQ(processor.configure(&unit), 0);
        std::vector<float> l(32, 0.0f), r(32, 0.0f);
        processor.process(events, l.data(), r.data(), 32);
        EXPECT_EQ(unit.midiCount, count);
    }
}

// A position from 0 to 1 is mapped onto the parameter's range: 0.75 of -10..10 is -10 + 0.75 * 20
// = 5. Positions outside are held to the ends, so 1.5 gives 10 and -1 gives 20 for parameter 3.
// Unlisted ids and NaN reach the unit in no form, which leaves three sets out of six calls.
TEST(AudioUnitAutomate, ScalesListedParametersAndIgnoresTheRest) {
    TestAudioUnit unit(effectShape());
    AudioUnitProcessor processor;
    processor.automate(2, 0.5, 0);
    EXPECT_EQ(unit.parameterSetCount, 0u) << "nothing without an instance";
    ASSERT_EQ(processor.configure(&unit), 0);
    processor.automate(2, 0.75, 32);
    processor.automate(2, 1.5, 0);
    processor.automate(3, -1.0, 0);
    processor.automate(5, 0.5, 0);  // listed, but not readable
    processor.automate(9, 0.5, 0);
    processor.automate(2, std::nan(""), 0);
    ASSERT_EQ(unit.parameterSetCount, 3u);
    EXPECT_EQ(unit.parameterSets[0].value, 5.0f);
    EXPECT_EQ(unit.parameterSets[0].offset, 32u);
    EXPECT_EQ(unit.parameterSets[1].value, 10.0f);
    EXPECT_EQ(unit.parameterSets[2].value, 20.0f);
}

class AudioUnitNotes : public ::testing::Test {
protected:
    AudioUnitNotes() : unit(midiShape()) { EXPECT_EQ(processor.configure(&unit), 0); }

    TestAudioUnit unit;
    AudioUnitProcessor processor;
};

// Note messages alone survive, and velocity 0 turns a note on into a note off. Frame 9999 is held
// to 127, the last of the block, and the release velocity of 30 is dropped. The three notes at
// frame 5 keep the order in which they were emitted, so the sort must not reorder equal frames.
TEST_F(AudioUnitNotes, CollectsEmittedNotesSortedAndDropsTheRest) {
    ASSERT_EQ(processor.role(), Role::NoteEffect);
    au::MidiPacketListBuilder packets;
    packets.add(5, {0x90, 60, 100, 0xB0, 7, 100, 0x91, 61, 80});
    packets.add(2, {0x05, 0x92, 62, 0});           // a stray data byte, then a note on at velocity 0
    packets.add(9999, {0x83, 64, 30, 0xC0, 5, 0x90, 65});  // the last message runs past the packet
    packets.add(5, {0x94, 66, 1});
    unit.emit = packets.list();
    const std::vector<MidiEvent> in{event(0, 0, 0, 40, 100)};
    std::array<MidiEvent, 16> out{};
    ASSERT_EQ(processor.processNotes(in, out, 128), 5u);
    const std::vector<MidiEvent> expected{event(2, 1, 2, 62, 0), event(5, 0, 0, 60, 100), event(5, 0, 1, 61, 80),
                                          event(5, 0, 4, 66, 1), event(127, 1, 3, 64, 0)};
    EXPECT_EQ(std::vector<MidiEvent>(out.begin(), out.begin() + 5), expected);
    EXPECT_EQ(unit.sentMidi(), (std::vector<SentMidi>{{0x90, 40, 100, 0}})) << "the input reaches the unit";

    // The room runs out in order of emission, before sorting: the two notes at frame 5 came first
    // and fill it, and the earlier note at frame 2 is lost.
    std::array<MidiEvent, 2> small{};
    EXPECT_EQ(processor.processNotes(in, small, 128), 2u) << "no more than the run holds";
    EXPECT_EQ(small[0], event(5, 0, 0, 60, 100));
}

TEST_F(AudioUnitNotes, BlocksItCannotRunPassNothing) {
    au::MidiPacketListBuilder packets;
    packets.add(0, {0x90, 60, 100});
    unit.emit = packets.list();
    const std::vector<MidiEvent> in{event(0, 0, 0, 40, 100)};
    std::array<MidiEvent, 4> out{};
    EXPECT_EQ(processor.processNotes(in, out, 0), 0u);
    EXPECT_EQ(processor.processNotes(in, out, 4097), 0u);
    AudioUnitProcessor unbound;
    EXPECT_EQ(unbound.processNotes(in, out, 64), 1u) << "unbound, it is an effect and copies";
    // Emitted outside processNotes (a plain render), the notes have nowhere to go.
    std::vector<float> l(64), r(64);
    processor.process({}, l.data(), r.data(), 64);
}

// A refused rebind must change nothing, so the processor goes on with the old unit. An accepted
// one starts afresh: the failure count is cleared and the latency is read again, 0.001 s being 48
// frames.
TEST(AudioUnitRebind, TakesOnlyAnInstanceOfTheSameShape) {
    TestAudioUnit first(instrumentShape(3));
    AudioUnitProcessor processor;
    ASSERT_EQ(processor.configure(&first), 0);
    first.failRender = true;
    std::vector<float> l(64), r(64);
    processor.process({}, l.data(), r.data(), 64);
    ASSERT_EQ(processor.failureCount(), 1u);

    TestAudioUnit wider(instrumentShape(4));
    EXPECT_EQ(processor.rebind(&wider), -10877);
    TestUnitShape unreadable = instrumentShape(3);
    unreadable.descriptionFails = true;
    TestAudioUnit broken(unreadable);
    EXPECT_EQ(processor.rebind(&broken), -10877);
    TestAudioUnit effect(effectShape());
    EXPECT_EQ(processor.rebind(&effect), -10877);
    processor.process({}, l.data(), r.data(), 64);
    // Failed renders count too, and no auxiliary buffers are set, so each processed block adds
    // exactly one render here.
    EXPECT_EQ(first.renders, 2u) << "the old instance keeps rendering";
    EXPECT_EQ(wider.renders, 0u);

    TestUnitShape same = instrumentShape(3);
    same.latencySeconds = 0.001;
    TestAudioUnit fresh(same);
    EXPECT_EQ(processor.rebind(&fresh), 0);
    EXPECT_EQ(processor.failureCount(), 0u);
    EXPECT_EQ(processor.latencyFrames(), 48u);
    processor.process({}, l.data(), r.data(), 64);
    EXPECT_EQ(fresh.renders, 1u);
    EXPECT_EQ(first.renders, 2u);
}

// The calls before configure must pass without a unit. After it, refreshLatency answers true only
// when the frame count differs from the last one: 0.5 s gives 24000 once, and a negative latency
// is held to 0, which is a change again.
TEST(AudioUnitControl, LatencyOfflineAndReset) {
    AudioUnitProcessor processor;
    EXPECT_FALSE(processor.refreshLatency());
    processor.setOffline(true);
    processor.reset();
    TestAudioUnit unit(effectShape());
    ASSERT_EQ(processor.configure(&unit), 0);
    EXPECT_FALSE(processor.refreshLatency());
    unit.setLatencySeconds(0.5);
    EXPECT_TRUE(processor.refreshLatency());
    EXPECT_EQ(processor.latencyFrames(), 24000u);
    EXPECT_FALSE(processor.refreshLatency());
    unit.setLatencySeconds(-1.0);
    EXPECT_TRUE(processor.refreshLatency());
    EXPECT_EQ(processor.latencyFrames(), 0u);
    processor.setOffline(true);
    EXPECT_EQ(unit.offline, 1u);
    processor.setOffline(false);
    EXPECT_EQ(unit.offline, 0u);
    processor.reset();
    // The count is 1, so the reset made before the unit was bound is neither stored nor replayed.
    EXPECT_EQ(unit.resets, 1u);
}

} // namespace
} // namespace quorl::platform
