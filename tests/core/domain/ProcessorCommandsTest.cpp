/*
 * Runs the device commands against small project states and compares the text they return: an
 * empty string means the command took effect, anything else is the reason for refusal. Tables
 * cover the plug-in identity forms and the rules for adding a device; plain tests cover removal,
 * moves, parameters, bypass and saved state. Devices of all tracks live in one flat list, and a
 * track's chain is its devices in list order, which is why the move tests compare the whole list.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/domain/PluginIdentity.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using namespace quorl::domain::testing;
using quorl::domain::detail::handle;

namespace {

// Exactly 32 digits, in both letter cases, since both are accepted. The cases cut one off, add
// one, or swap one for `g` to leave the valid form by a single character.
const std::string kHex32 = "0123456789abcdefABCDEF0123456789";
const std::string kIdentityMessage =
    "Plug-in identifier must be type:subtype:manufacturer (Audio Unit), vst3:<role>:<class ID>, "
    "clap:<role>:<ID> or stock:<role>:<name>";

// `valid` and `notes` are independent: `stock:instrument:` has no name and is invalid, yet its
// role still says it plays notes.
struct IdentityCase {
    const char* name;
    friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
    std::string identity;
    bool valid;
    bool notes;
};

class PluginIdentities : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(PluginIdentities, ChecksTheFormAndTheNoteRole) {
    const IdentityCase& c = GetParam();
    EXPECT_EQ(validPluginIdentity(c.identity), c.valid);
    EXPECT_EQ(playsNotes(c.identity), c.notes);
}

// Limits are tested from both sides: 31, 32 and 33 hex digits, stock names of 64 and 65
// characters, CLAP IDs of 255 and 256. The odd Audio Unit text is four characters, a colon, four
// characters, a colon and four characters; its middle part itself holds two colons, so splitting
// at colons would refuse it, while looking at positions 4 and 9 accepts it.
INSTANTIATE_TEST_SUITE_P(
    Forms, PluginIdentities,
    ::testing::Values(
        IdentityCase{"AudioUnitEffect", "aufx:dely:appl", true, false},
        IdentityCase{"AudioUnitInstrument", "aumu:samp:acme", true, true},
        IdentityCase{"AudioUnitMidiProcessor", "aumi:arpg:acme", true, true},
        // Only the length and the two colons make an Audio Unit text.
        IdentityCase{"AudioUnitAnyOtherCharacters", "a b\t: ::\n:xy z", true, false},
        IdentityCase{"AudioUnitCodeShort", "aufx:dly:appl", false, false},
        IdentityCase{"AudioUnitCodeLong", "aufx:delay:appl", false, false},
        IdentityCase{"Vst3Effect32Hex", "vst3:effect:" + kHex32, true, false},
        IdentityCase{"Vst3Instrument32Hex", "vst3:instrument:" + kHex32, true, true},
        IdentityCase{"Vst3With31Hex", "vst3:effect:" + kHex32.substr(1), false, false},
        IdentityCase{"Vst3With33Hex", "vst3:effect:" + kHex32 + "0", false, false},
        IdentityCase{"Vst3NonHex", "vst3:effect:" + kHex32.substr(1) + "g", false, false},
        IdentityCase{"StockEffect", "stock:effect:Comp-2", true, false},
        IdentityCase{"StockNoteEffect", "stock:note-effect:arp", true, true},
        IdentityCase{"StockName64", "stock:effect:" + std::string(64, 'a'), true, false},
        IdentityCase{"StockName65", "stock:effect:" + std::string(65, 'a'), false, false},
        IdentityCase{"StockNameSpace", "stock:effect:my comp", false, false},
        IdentityCase{"StockNameUnderscore", "stock:effect:my_comp", false, false},
        IdentityCase{"StockNameEmpty", "stock:instrument:", false, true},
        IdentityCase{"ClapEffect", "clap:effect:org.example.delay", true, false},
        IdentityCase{"ClapInstrument", "clap:instrument:org.example.synth", true, true},
        IdentityCase{"ClapId255", "clap:effect:" + std::string(255, '~'), true, false},
        IdentityCase{"ClapId256", "clap:effect:" + std::string(256, '!'), false, false},
        IdentityCase{"ClapIdSpace", "clap:effect:org example", false, false},
        IdentityCase{"ClapIdEmpty", "clap:effect:", false, false},
        IdentityCase{"UnknownRole", "clap:synth:org.example", false, false},
        IdentityCase{"UnknownFormat", "lv2:effect:org.example", false, false},
        IdentityCase{"Empty", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Track t1 and bus b1, with trim "trim" (parameter "trim-gain") on t1.
ProjectState deviceFixture() {
    // The one trim gives the duplicate-ID cases something to collide with, and the size checks
    // count on it being the sole device, at index 0.
    ProjectState state;
    state.tracks = {makeTrack("t1"), makeTrack("b1", kTrackKindBus)};
    state.processors = {makeTrim("trim", "t1", 0.0)};
    return state;
}

// `make` is a function so that a device is built when its case runs, not while the static table is
// being initialised.
struct DeviceCase {
    const char* name;
    friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }
    std::function<ProcessorInstance()> make;
    std::string message; // empty: the device is appended
};

class ProcessorCheck : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(ProcessorCheck, AddsValidDevicesAndRefusesTheFirstBrokenRule) {
    const DeviceCase& c = GetParam();
    ProjectState state = deviceFixture();
    const ProcessorInstance device = c.make();
    // Adding either appends the device unchanged or leaves the list at its one trim. The NaN case
    // never gets to the equality check, where NaN would differ from itself.
    EXPECT_EQ(handle(state, AddProcessor{device}), c.message);
    if (c.message.empty()) {
        ASSERT_EQ(state.processors.size(), 2u);
        EXPECT_EQ(state.processors.back(), device);
    } else {
        EXPECT_EQ(state.processors.size(), 1u);
    }
}

// The device comes in by value, so `change` edits a private copy. A case can start from a valid
// device and break one field, which ties the expected message to that field.
ProcessorInstance with(ProcessorInstance p, const std::function<void(ProcessorInstance&)>& change) {
    change(p);
    return p;
}

// When a device breaks more than one rule, the expected text fixes which is reported:
// `clap:effect:` is an invalid identity, but on the master the master's sentence wins over the
// identity message. Trim limits are inclusive, so -24 and 24 pass and 24.000001 fails.
const DeviceCase kDeviceCases[] = {
    {"DuplicateId", [] { return makePlugin("trim", "t1", "stock:effect:eq"); }, "Processor ID already exists"},
    {"DuplicateParameterId", [] { return makeTrim("trim2", "t1", 0.0, "trim-gain"); }, "Parameter ID already exists"},
    {"EmptyName", [] { return with(makePlugin("p", "t1", "stock:effect:eq"), [](auto& p) { p.name.clear(); }); },
     "Processor name must not be empty"},
    {"MasterEffect", [] { return makePlugin("p", "@master", "clap:effect:org.example.limiter"); }, ""},
    {"MasterTrim", [] { return makeTrim("p", "@master", 0.0); }, "The master takes plug-in effects only"},
    {"MasterSampler", [] { return makeSampler("p", "@master"); }, "The master takes plug-in effects only"},
    {"MasterStockInstrument", [] { return makePlugin("p", "@master", "stock:instrument:keys"); },
     "The master takes plug-in effects only"},
    {"MasterAudioUnitInstrument", [] { return makePlugin("p", "@master", "aumu:samp:acme"); },
     "The master takes plug-in effects only"},
    {"MasterNoteEffect", [] { return makePlugin("p", "@master", "clap:note-effect:arp"); },
     "The master takes plug-in effects only"},
    {"MasterInvalidIdentity", [] { return makePlugin("p", "@master", "clap:effect:"); },
     "The master takes plug-in effects only"},
    {"MasterEffectState",
     [] { return with(makePlugin("p", "@master", "stock:effect:eq"), [](auto& p) { p.state = "a\tb"; }); },
     "Plug-in state must be encoded text"},
    {"MissingTrack", [] { return makePlugin("p", "nope", "stock:effect:eq"); }, "Processor track does not exist"},
    {"TrimAt24", [] { return makeTrim("p", "t1", 24.0); }, ""},
    {"TrimOnBus", [] { return makeTrim("p", "b1", -24.0); }, ""},
    {"TrimJustAbove24", [] { return makeTrim("p", "t1", 24.000001); },
     "Trim gain must be finite and between -24 and +24 dB"},
    {"TrimNaN", [] { return makeTrim("p", "t1", kNaN); }, "Trim gain must be finite and between -24 and +24 dB"},
    {"TrimWithoutParameter", [] { return with(makeTrim("p", "t1", 0.0), [](auto& p) { p.parameters.clear(); }); },
     "Trim processor requires one gain_db parameter"},
    {"TrimWithSecondParameter",
     [] {
         // The added parameter is itself a well-formed gain_db of 0 dB with a new ID, so the count
         // of two is what gets it refused.
         return with(makeTrim("p", "t1", 0.0),
                     [](auto& p) { p.parameters.push_back({id("p-extra"), "gain_db", 0.0}); });
     },
     "Trim processor requires one gain_db parameter"},
    {"TrimWrongKey", [] { return with(makeTrim("p", "t1", 0.0), [](auto& p) { p.parameters[0].key = "gain"; }); },
     "Trim processor requires one gain_db parameter"},
    {"Sampler", [] { return makeSampler("p", "t1", "src:a1|root:60"); }, ""},
    {"SamplerOnBus", [] { return makeSampler("p", "b1"); }, "Buses take effects only"},
    {"SamplerWithParameters",
     [] { return with(makeSampler("p", "t1"), [](auto& p) { p.parameters.push_back({id("x"), "k", 0}); }); },
     "Sampler settings live in its patch"},
    {"SamplerPatchTwoLines", [] { return makeSampler("p", "t1", "src:a1\nroot:60"); },
     "Sampler patch must be one line of text"},
    {"PluginInvalidIdentity", [] { return makePlugin("p", "t1", "vst3:effect:1234"); }, kIdentityMessage},
    {"InstrumentOnBus", [] { return makePlugin("p", "b1", "clap:instrument:org.example.synth"); },
     "Buses take effects only"},
    {"EffectOnBus", [] { return makePlugin("p", "b1", "clap:effect:org.example.delay"); }, ""},
    {"PluginWithParameters",
     [] {
         // The ID `x` is not in use, so the refusal comes from having a parameter at all and not
         // from the duplicate-ID rule.
         return with(makePlugin("p", "t1", "stock:effect:eq"), [](auto& p) { p.parameters.push_back({id("x"), "k", 0}); });
     },
     "Plug-in parameters live in its saved state"},
    {"PluginStateCarriageReturn",
     [] { return with(makePlugin("p", "t1", "stock:effect:eq"), [](auto& p) { p.state = "abc\r"; }); },
     "Plug-in state must be encoded text"},
    {"KindZero", [] { return with(makePlugin("p", "t1", "stock:effect:eq"), [](auto& p) { p.kind = 0; }); },
     "Processor kind is unsupported"},
    {"KindFour", [] { return with(makePlugin("p", "t1", "stock:effect:eq"), [](auto& p) { p.kind = 4; }); },
     "Processor kind is unsupported"},
};

INSTANTIATE_TEST_SUITE_P(Rules, ProcessorCheck, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddProcessor, SecondSamplerOnATrackIsRefused) {
    ProjectState state = deviceFixture();
    ASSERT_EQ(handle(state, AddProcessor{makeSampler("s1", "t1")}), "");
    EXPECT_EQ(handle(state, AddProcessor{makeSampler("s2", "t1")}), "A track has one sampler");
    state.tracks.push_back(makeTrack("t2"));
    // The same device is accepted on another track. That it gets in under the ID `s2` also shows
    // the refused attempt stored nothing, or the duplicate-ID rule would stop it.
    EXPECT_EQ(handle(state, AddProcessor{makeSampler("s2", "t2")}), "");
}

TEST(AddProcessor, NotePlayingDevicesTurnOnNotesInputAndRemovalKeepsIt) {
    struct Case {
        ProcessorInstance device;
        bool notes;
    };
    const Case cases[] = {
        {makePlugin("p", "t1", "stock:effect:eq"), false},
        {makeTrim("p", "t1", 0.0), false},
        {makeSampler("p", "t1"), true},
        {makePlugin("p", "t1", "aumu:samp:acme"), true},
        {makePlugin("p", "t1", "vst3:note-effect:" + kHex32), true},
    };
    // Every case starts from a fresh state, in which t1 takes no notes; the effect and the trim
    // must leave it so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.plugin + " kind " + std::to_string(c.device.kind));
        ProjectState state = deviceFixture();
        ASSERT_EQ(handle(state, AddProcessor{c.device}), "");
        EXPECT_EQ(trackOf(state, "t1").notesInput, c.notes);
        EXPECT_FALSE(trackOf(state, "b1").notesInput);
        // Removing the device does not recompute the flag: a track that got notes input from a
        // sampler keeps it with no note-playing device left.
        ASSERT_EQ(handle(state, RemoveProcessor{id("p")}), "");
        EXPECT_EQ(trackOf(state, "t1").notesInput, c.notes);
    }
}

TEST(RemoveProcessor, RemovesTheLanesOfItsParametersOnly) {
    ProjectState state = deviceFixture();
    state.processors.push_back(makePlugin("eq", "t1", "stock:effect:eq"));
    state.processors.push_back(makePlugin("comp", "t1", "stock:effect:comp"));
    AutomationLane ofEq{id("l1"), id("t1"), kLaneDeviceParameter, {}, id("eq"), "freq", {}, {}};
    AutomationLane ofComp{id("l2"), id("t1"), kLaneDeviceParameter, {}, id("comp"), "ratio", {}, {}};
    AutomationLane gain{id("l3"), id("t1"), kLaneTrackGain, {}, {}, "", {}, {}};
    // Two lanes name `eq`, one on each side of the lane for `comp`, so removal has to pick out
    // both and keep the survivors in order.
    state.automation = {ofEq, ofComp, ofEq, gain};
    state.automation[2].id = id("l4");

    EXPECT_EQ(handle(state, RemoveProcessor{id("eq")}), "");
    EXPECT_EQ(processorOrder(state), "trim comp");
    ASSERT_EQ(state.automation.size(), 2u);
    EXPECT_EQ(state.automation[0], ofComp);
    EXPECT_EQ(state.automation[1], gain);
    EXPECT_EQ(handle(state, RemoveProcessor{id("eq")}), "Processor does not exist");
}

// Chains interleaved in one list: t1 holds a, c, e; t2 holds b, d.
class MoveDevices : public ::testing::Test {
protected:
    void SetUp() override {
        state.tracks = {makeTrack("t1"), makeTrack("t2")};
        // The loop leaves a c e. Inserting b at 1 gives a b c e, so 3 is then the place between c
        // and e for d; doing the inserts in the other order would need other positions.
        for (const char* p : {"a", "c", "e"}) state.processors.push_back(makePlugin(p, "t1", "stock:effect:eq"));
        state.processors.insert(state.processors.begin() + 1, makePlugin("b", "t2", "stock:effect:eq"));
        state.processors.insert(state.processors.begin() + 3, makePlugin("d", "t2", "stock:effect:eq"));
        ASSERT_EQ(processorOrder(state), "a b c d e");
    }
    ProjectState state;
};

TEST_F(MoveDevices, BeforeAnotherDeviceOfTheChain) {
    EXPECT_EQ(handle(state, MoveProcessor{id("e"), id("a")}), "");
    EXPECT_EQ(processorOrder(state), "e a b c d");
}

TEST_F(MoveDevices, WithoutTargetGoesRightAfterTheLastOfItsChain) {
    // Without b the list is a c d e, and the last of t2's chain is d, so b goes after d and before
    // e rather than to the end. Next, a goes after e, the last of t1's chain, which happens to be
    // the list's end.
    EXPECT_EQ(handle(state, MoveProcessor{id("b"), std::nullopt}), "");
    EXPECT_EQ(processorOrder(state), "a c d b e");
    EXPECT_EQ(handle(state, MoveProcessor{id("a"), std::nullopt}), "");
    EXPECT_EQ(processorOrder(state), "c d b e a");
}

TEST_F(MoveDevices, OnlyDeviceOfItsChainGoesToTheEndOfTheList) {
    state.tracks.push_back(makeTrack("t3"));
    state.processors.insert(state.processors.begin(), makePlugin("x", "t3", "stock:effect:eq"));
    // Once x is taken out, t3 has no device left to go after, so the end of the list is the
    // fallback. Starting x at the front makes the move visible.
    EXPECT_EQ(handle(state, MoveProcessor{id("x"), std::nullopt}), "");
    EXPECT_EQ(processorOrder(state), "a b c d e x");
}

TEST_F(MoveDevices, RefusalsLeaveTheOrder) {
    EXPECT_EQ(handle(state, MoveProcessor{id("nope"), std::nullopt}), "Processor does not exist");
    EXPECT_EQ(handle(state, MoveProcessor{id("a"), id("a")}), "A device can't go before itself");
    EXPECT_EQ(handle(state, MoveProcessor{id("a"), id("nope")}), "Processor does not exist");
    EXPECT_EQ(handle(state, MoveProcessor{id("a"), id("b")}), "Devices move only within their track");
    EXPECT_EQ(processorOrder(state), "a b c d e");
}

TEST(SetProcessorParameter, RechecksTheTrimAndKeepsItOnRefusal) {
    ProjectState state = deviceFixture();
    state.processors.push_back(makePlugin("eq", "t1", "stock:effect:eq"));
    // -12.5 is the last accepted value; the two refused writes below must leave it in place, so
    // the check has to come before anything is kept.
    EXPECT_EQ(handle(state, SetProcessorParameter{id("trim"), id("trim-gain"), -12.5}), "");
    EXPECT_EQ(state.processors[0].parameters[0].value, -12.5);
    EXPECT_EQ(handle(state, SetProcessorParameter{id("trim"), id("trim-gain"), 25.0}),
              "Trim gain must be finite and between -24 and +24 dB");
    // NaN compares false with both limits, so a plain test for below -24 or above 24 would let it
    // through.
    EXPECT_EQ(handle(state, SetProcessorParameter{id("trim"), id("trim-gain"), kNaN}),
              "Trim gain must be finite and between -24 and +24 dB");
    EXPECT_EQ(state.processors[0].parameters[0].value, -12.5);
    EXPECT_EQ(handle(state, SetProcessorParameter{id("nope"), id("trim-gain"), 0.0}), "Processor does not exist");
    // `trim-gain` exists, but on another device: the parameter is looked up within the device
    // named by the command.
    EXPECT_EQ(handle(state, SetProcessorParameter{id("eq"), id("trim-gain"), 0.0}),
              "Processor parameter does not exist");
}

TEST(SetProcessorBypass, SetsTheFlagOfTheNamedDevice) {
    ProjectState state = deviceFixture();
    EXPECT_EQ(handle(state, SetProcessorBypass{id("trim"), true}), "");
    EXPECT_TRUE(state.processors[0].bypassed);
    EXPECT_EQ(handle(state, SetProcessorBypass{id("nope"), true}), "Processor does not exist");
}

TEST(SetProcessorState, OnlyPluginsAndSamplersTakeOneLineOfState) {
    ProjectState state = deviceFixture();
    state.processors.push_back(makeSampler("s", "t1", "src:a1"));
    state.processors.push_back(makePlugin("eq", "t1", "stock:effect:eq"));
    // The text itself would be acceptable; the kind of device is what gets refused.
    EXPECT_EQ(handle(state, SetProcessorState{id("trim"), "x"}), "Only plug-ins and samplers have saved state");
    // A sampler patch is refused here with the plug-in sentence, unlike when it is added.
    EXPECT_EQ(handle(state, SetProcessorState{id("s"), "src:a2\n"}), "Plug-in state must be encoded text");
    EXPECT_EQ(state.processors[1].state, "src:a1");
    EXPECT_EQ(handle(state, SetProcessorState{id("s"), "src:a2"}), "");
    EXPECT_EQ(handle(state, SetProcessorState{id("eq"), "QkFTRTY0"}), "");
    // Writing the state of `eq` must not touch the sampler's patch set just before.
    EXPECT_EQ(state.processors[1].state, "src:a2");
    EXPECT_EQ(state.processors[2].state, "QkFTRTY0");
    EXPECT_EQ(handle(state, SetProcessorState{id("nope"), ""}), "Processor does not exist");
}

} // namespace
