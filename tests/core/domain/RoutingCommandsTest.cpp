/*
 * Exercises the commands that connect tracks: outputs, sends, sidechain sources, instrument pairs
 * played by buses, freezing, and what a track records. Tests set up a small state, run a command
 * and compare the returned text, empty for success, then look at the state, since a refused
 * command has to leave it as it was. Some rules reach across commands: removing a send takes its
 * automation lanes along, and a track cannot be frozen while its instrument feeds a bus, whichever
 * is asked for first. The last test runs whole command lists in one call.
 */
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/domain/ApplyCommands.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using namespace quorl::domain::testing;
using quorl::domain::detail::handle;

namespace {

// Tracks t1 (with the instrument "synth", the effect "comp" and the sampler "smp"),
// t2 and t3; buses b1 and b2; the 1000-frame render "render".
ProjectState routingFixture() {
    // Some tests reach tracks by position: index 3 is b1 and index 4 is b2. New tracks are
    // therefore appended, and inserting one here would shift those tests to the wrong track.
    ProjectState state;
    state.tracks = {makeTrack("t1"), makeTrack("t2"), makeTrack("t3"), makeTrack("b1", kTrackKindBus),
                    makeTrack("b2", kTrackKindBus)};
    state.assets = {makeAsset("render", 1000)};
    state.processors = {makePlugin("synth", "t1", "clap:instrument:org.example.synth"),
                        makePlugin("comp", "t1", "clap:effect:org.example.comp"), makeSampler("smp", "t1")};
    return state;
}

TEST(SetTrackOutput, RoutesToATrackABusOrTheMaster) {
    ProjectState state = routingFixture();
    EXPECT_EQ(handle(state, SetTrackOutput{id("t1"), id("b1")}), "");
    EXPECT_EQ(trackOf(state, "t1").output, id("b1"));
    // A bus may feed an ordinary track too, so t1 now runs through b1 into t2.
    EXPECT_EQ(handle(state, SetTrackOutput{id("b1"), id("t2")}), "");
    EXPECT_EQ(trackOf(state, "b1").output, id("t2"));
    EXPECT_EQ(handle(state, SetTrackOutput{id("t1"), std::nullopt}), "");
    EXPECT_FALSE(trackOf(state, "t1").output);

    EXPECT_EQ(handle(state, SetTrackOutput{id("nope"), id("b1")}), "Track does not exist");
    EXPECT_EQ(handle(state, SetTrackOutput{id("t2"), id("t2")}), "A track can't feed itself");
    // The master is chosen by giving no output; its ID `@master` does not name a track in the list
    // and is refused.
    EXPECT_EQ(handle(state, SetTrackOutput{id("t2"), id("@master")}), "Tracks go to a track, a bus or the master");
    EXPECT_FALSE(trackOf(state, "t2").output);
}

struct SendCase {
    const char* name;
    friend void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
    Send send;
    std::string message;
};

class SendRules : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendRules, RefusesTheFirstBrokenRuleAndKeepsTheSends) {
    ProjectState state = routingFixture();
    // The replace, duplicate and move cases need this send from t1 to b1. It is placed directly,
    // so the command under test is the first to run.
    state.sends = {Send{id("s1"), id("t1"), id("b1"), 0.0, false}};
    const SendCase& c = GetParam();
    EXPECT_EQ(handle(state, SetSend{c.send}), c.message);
    if (c.message.empty()) {
        // `back()` fits both outcomes: a new send is appended, and a replaced one is still the
        // only entry.
        EXPECT_EQ(state.sends.back(), c.send);
    } else {
        ASSERT_EQ(state.sends.size(), 1u);
        EXPECT_EQ(state.sends[0], (Send{id("s1"), id("t1"), id("b1"), 0.0, false}));
    }
}

// The send ID decides between adding and replacing. s2 with s1's track and destination is a
// duplicate and refused; s1 with another destination replaces the old send; s1 with another track
// is refused. The level limits are inclusive: 24 and -144 pass, 24.5 does not.
INSTANTIATE_TEST_SUITE_P(
    Rules, SendRules,
    ::testing::Values(
        SendCase{"NewSend", {id("s2"), id("t2"), id("b1"), 24.0, true}, ""},
        SendCase{"ToATrack", {id("s2"), id("t1"), id("t2"), -144.0, false}, ""},
        SendCase{"ReplaceLevelAndDestination", {id("s1"), id("t1"), id("b2"), -6.0, true}, ""},
        SendCase{"MissingTrack", {id("s2"), id("nope"), id("b1"), 0.0, false}, "Send track does not exist"},
        SendCase{"MissingDestination", {id("s2"), id("t1"), id("nope"), 0.0, false}, "Sends go to a track or a bus"},
        SendCase{"ToItself", {id("s2"), id("t2"), id("t2"), 0.0, false}, "A track can't send to itself"},
        SendCase{"LevelAbove", {id("s2"), id("t2"), id("b1"), 24.5, false},
                 "Send level must be finite and between -144 and +24 dB"},
        SendCase{"LevelNaN", {id("s2"), id("t2"), id("b1"), kNaN, false},
                 "Send level must be finite and between -144 and +24 dB"},
        SendCase{"SecondSendToTheSamePlace", {id("s2"), id("t1"), id("b1"), 0.0, false},
                 "That track already sends there"},
        SendCase{"MoveToAnotherTrack", {id("s1"), id("t2"), id("b1"), 0.0, false},
                 "A send can't move to another track"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetSend, ProjectHoldsAtMost128SendsButMayReplaceOne) {
    ProjectState state;
    // Tracks t0 to t127 fill the 128 places, t128 makes the one too many, and t129 receives them
    // all. With one send per track, the rules against self-sends and duplicates stay out of the
    // way.
    for (int i = 0; i < 130; ++i) state.tracks.push_back(makeTrack(("t" + std::to_string(i)).c_str()));
    auto sendFrom = [](int track) {
        const std::string n = std::to_string(track);
        return Send{EntityId{"s" + n}, EntityId{"t" + n}, EntityId{"t129"}, 0.0, false};
    };
    for (int i = 0; i < 128; ++i) ASSERT_EQ(handle(state, SetSend{sendFrom(i)}), "") << i;
    EXPECT_EQ(handle(state, SetSend{sendFrom(128)}), "A project holds at most 128 sends");
    Send replaced = sendFrom(5);
    replaced.gainDB = -3.0;
    // The list is full, but the ID is known, so the limit must not apply. The replacement keeps
    // its place at index 5.
    EXPECT_EQ(handle(state, SetSend{replaced}), "");
    EXPECT_EQ(state.sends.size(), 128u);
    EXPECT_EQ(state.sends[5], replaced);
}

TEST(RemoveSend, RemovesTheSendAndEveryLaneNamingIt) {
    ProjectState state = routingFixture();
    state.sends = {Send{id("s1"), id("t1"), id("b1"), 0.0, false}, Send{id("s2"), id("t2"), id("b1"), 0.0, false}};
    const AutomationLane level{id("l1"), id("t1"), kLaneSendLevel, {}, {}, "", id("s1"), {}};
    AutomationLane otherKind = level; // removed whatever its kind
    otherKind.id = id("l2");
    otherKind.kind = kLaneTrackGain;
    // This lane names s2 and must survive. In the list it stands between the two that go, so
    // removal cannot rely on them being adjacent.
    const AutomationLane keep{id("l3"), id("t2"), kLaneSendLevel, {}, {}, "", id("s2"), {}};
    state.automation = {level, keep, otherKind};

    EXPECT_EQ(handle(state, RemoveSend{id("s1")}), "");
    ASSERT_EQ(state.sends.size(), 1u);
    EXPECT_EQ(state.sends[0].id, id("s2"));
    ASSERT_EQ(state.automation.size(), 1u);
    EXPECT_EQ(state.automation[0], keep);
    EXPECT_EQ(handle(state, RemoveSend{id("s1")}), "Send does not exist");
}

struct SidechainCase {
    const char* name;
    friend void PrintTo(const SidechainCase& c, std::ostream* os) { *os << c.name; }
    const char* device;
    std::vector<SidechainSource> sources;
    std::string message;
};

class SidechainRules : public ::testing::TestWithParam<SidechainCase> {};

TEST_P(SidechainRules, SetsOrRefusesTheKeySources) {
    ProjectState state = routingFixture();
    const std::vector<SidechainSource> before = {{id("t3"), 2}};
    // Written straight into the state, so that the instrument and the sampler hold a source too,
    // which the command would refuse. This gives the clearing cases something to clear and shows
    // any device changed by mistake.
    for (ProcessorInstance& p : state.processors) p.sidechains = before;
    const SidechainCase& c = GetParam();
    EXPECT_EQ(handle(state, SetProcessorSidechain{id(c.device), c.sources}), c.message);
    for (const ProcessorInstance& p : state.processors) {
        // The named device alone may change, and only on success; with a refusal, or for the other
        // devices, the earlier source on input 2 must still be there.
        const bool changed = c.message.empty() && p.id == id(c.device);
        EXPECT_EQ(p.sidechains, changed ? c.sources : before) << p.id.value();
    }
}

// Spreads the sources two per key input: (t3, 0), (t2, 0), (t3, 1), (t2, 1) and so on. Eight fill
// inputs 0 to 3. The ninth is (t3, 4), which also breaks the input limit, so the nine-source case
// shows that the count is checked first.
std::vector<SidechainSource> sourcesOnInputs(int count) {
    std::vector<SidechainSource> sources;
    for (int i = 0; i < count; ++i)
        sources.push_back({EntityId{i % 2 ? "t2" : "t3"}, static_cast<std::uint8_t>(i / 2)});
    return sources;
}

// The same track may key two inputs, but not one input twice. In the repeated case the two entries
// for t2 have t3 between them, so comparing neighbours would miss it. Key inputs count from 0,
// making 3 the highest.
INSTANTIATE_TEST_SUITE_P(
    Rules, SidechainRules,
    ::testing::Values(
        SidechainCase{"EightSources", "comp", sourcesOnInputs(8), ""},
        SidechainCase{"OneTrackOnTwoInputs", "comp", {{id("t2"), 0}, {id("t2"), 1}}, ""},
        SidechainCase{"KeyInput3", "comp", {{id("b1"), 3}}, ""},
        // An empty list only clears, so it is accepted on any device.
        SidechainCase{"EmptyOnSampler", "smp", {}, ""},
        SidechainCase{"EmptyOnInstrument", "synth", {}, ""},
        SidechainCase{"MissingDevice", "nope", {}, "Processor does not exist"},
        SidechainCase{"OnInstrument", "synth", {{id("t2"), 0}}, "Only plug-in effects take a sidechain"},
        SidechainCase{"OnSampler", "smp", {{id("t2"), 0}}, "Only plug-in effects take a sidechain"},
        SidechainCase{"NineSources", "comp", sourcesOnInputs(9), "A sidechain sums at most 8 sources"},
        SidechainCase{"MissingTrack", "comp", {{id("t2"), 0}, {id("nope"), 0}}, "Sidechain track does not exist"},
        SidechainCase{"OwnTrack", "comp", {{id("t1"), 0}}, "A track can't key its own effect"},
        SidechainCase{"KeyInput4", "comp", {{id("t2"), 4}}, "A plug-in has at most 4 key inputs"},
        SidechainCase{"SameSourceTwice", "comp", {{id("t2"), 0}, {id("t3"), 0}, {id("t2"), 0}},
                      "A key input names each source once"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BusSourceCase {
    const char* name;
    friend void PrintTo(const BusSourceCase& c, std::ostream* os) { *os << c.name; }
    const char* bus;
    // An empty `source` asks the bus to stop playing an instrument.
    std::optional<InstrumentOutput> source;
    std::string message;
};

class BusSourceRules : public ::testing::TestWithParam<BusSourceCase> {};

// b2 already plays pair 1 of the synth.
TEST_P(BusSourceRules, SetsOrRefusesTheInstrumentOutput) {
    ProjectState state = routingFixture();
    state.tracks.push_back(makeTrack("t4"));
    state.processors.push_back(makePlugin("auSynth", "t4", "aumu:samp:acme"));
    state.processors.push_back(makePlugin("arp", "t4", "stock:note-effect:arp"));
    state.tracks[4].source = InstrumentOutput{id("synth"), 1};
    const BusSourceCase& c = GetParam();
    EXPECT_EQ(handle(state, SetBusSource{id(c.bus), c.source}), c.message);
    if (c.message.empty()) {
        EXPECT_EQ(trackOf(state, c.bus).source, c.source);
    } else {
        // After a refusal all tracks are compared, so a source written to the wrong track would
        // show as well; b2 keeps the pair it had.
        const std::optional<InstrumentOutput> played = InstrumentOutput{id("synth"), 1};
        for (const Track& track : state.tracks)
            EXPECT_EQ(track.source, track.id == id("b2") ? played : std::nullopt) << track.id.value();
    }
}

// Setting b2 to the pair it already plays succeeds, so the search for another user of a pair has
// to skip the bus itself. The bus is checked even when clearing: a missing one is refused with no
// source given. `arp` plays notes but is a note effect, so playing notes is not enough to have
// extra outputs.
INSTANTIATE_TEST_SUITE_P(
    Rules, BusSourceRules,
    ::testing::Values(
        BusSourceCase{"Pair15", "b1", InstrumentOutput{id("synth"), 15}, ""},
        BusSourceCase{"AudioUnitInstrument", "b1", InstrumentOutput{id("auSynth"), 1}, ""},
        BusSourceCase{"SameSourceAgainOnTheSameBus", "b2", InstrumentOutput{id("synth"), 1}, ""},
        BusSourceCase{"Clear", "b2", std::nullopt, ""},
        BusSourceCase{"NotABus", "t2", InstrumentOutput{id("synth"), 2}, "Only buses play an instrument's outputs"},
        BusSourceCase{"MissingBus", "nope", std::nullopt, "Only buses play an instrument's outputs"},
        BusSourceCase{"MissingInstrument", "b1", InstrumentOutput{id("nope"), 2}, "Instrument does not exist"},
        BusSourceCase{"Effect", "b1", InstrumentOutput{id("comp"), 2}, "Only plug-in instruments have extra outputs"},
        BusSourceCase{"Sampler", "b1", InstrumentOutput{id("smp"), 2}, "Only plug-in instruments have extra outputs"},
        BusSourceCase{"NoteEffect", "b1", InstrumentOutput{id("arp"), 2}, "Only plug-in instruments have extra outputs"},
        BusSourceCase{"Pair0", "b1", InstrumentOutput{id("synth"), 0}, "Extra outputs are pairs 1 to 15"},
        BusSourceCase{"Pair16", "b1", InstrumentOutput{id("synth"), 16}, "Extra outputs are pairs 1 to 15"},
        BusSourceCase{"PlayedByAnotherBus", "b1", InstrumentOutput{id("synth"), 1},
                      "Another bus already plays that output"}),
    [](const auto& info) { return std::string(info.param.name); });

// Either order of a freeze and a bus source on the same instrument must be refused: a
// state holding both cannot be read back, whichever record comes first in the file.
TEST(FreezeAndBusSource, AnInstrumentFeedsABusOrItsTrackIsFrozenNeverBoth) {
    ProjectState busFirst = routingFixture();
    ASSERT_EQ(handle(busFirst, SetBusSource{id("b1"), InstrumentOutput{id("synth"), 2}}), "");
    EXPECT_EQ(handle(busFirst, FreezeTrack{id("t1"), id("render"), 0}),
              "A track whose instrument feeds output channels can't be frozen");
    EXPECT_FALSE(trackOf(busFirst, "t1").frozen);

    ProjectState frozenFirst = routingFixture();
    ASSERT_EQ(handle(frozenFirst, FreezeTrack{id("t1"), id("render"), 0}), "");
    EXPECT_EQ(handle(frozenFirst, SetBusSource{id("b1"), InstrumentOutput{id("synth"), 2}}),
              "A frozen track's instrument can't feed output channels");
    EXPECT_FALSE(trackOf(frozenFirst, "b1").source);
    // Clearing a bus source stays possible, and so does a source once the track thaws.
    EXPECT_EQ(handle(frozenFirst, SetBusSource{id("b1"), std::nullopt}), "");
    ASSERT_EQ(handle(frozenFirst, UnfreezeTrack{id("t1")}), "");
    EXPECT_EQ(handle(frozenFirst, SetBusSource{id("b1"), InstrumentOutput{id("synth"), 2}}), "");
}

TEST(FreezeTrack, FreezesOntoTheRenderAndReplacesAnEarlierOne) {
    ProjectState state = routingFixture();
    state.assets.push_back(makeAsset("render2", 500));
    // A bus playing an instrument of another track does not keep t2 from freezing.
    state.tracks[3].source = InstrumentOutput{id("synth"), 1};
    // 999 is the highest value a render of 1000 frames allows; 1000 is refused as too short in the
    // next test.
    EXPECT_EQ(handle(state, FreezeTrack{id("t2"), id("render"), 999}), "");
    EXPECT_EQ(trackOf(state, "t2").frozen, (FrozenAudio{id("render"), 999}));
    // No unfreeze is needed in between: the new render takes the old one's place.
    EXPECT_EQ(handle(state, FreezeTrack{id("t2"), id("render2"), 0}), "");
    EXPECT_EQ(trackOf(state, "t2").frozen, (FrozenAudio{id("render2"), 0}));
}

TEST(FreezeTrack, RefusalsLeaveTheTrackAsItWas) {
    ProjectState state = routingFixture();
    EXPECT_EQ(handle(state, FreezeTrack{id("nope"), id("render"), 0}), "Track does not exist");
    EXPECT_EQ(handle(state, FreezeTrack{id("b1"), id("render"), 0}), "Buses can't be frozen");
    EXPECT_EQ(handle(state, FreezeTrack{id("t2"), id("nope"), 0}), "The frozen audio does not exist");
    EXPECT_EQ(handle(state, FreezeTrack{id("t2"), id("render"), 1000}), "The frozen audio is too short");
    EXPECT_FALSE(trackOf(state, "t2").frozen);
}

TEST(UnfreezeTrack, ClearsTheRenderAndKeepsItsAsset) {
    ProjectState state = routingFixture();
    EXPECT_EQ(handle(state, UnfreezeTrack{id("t2")}), "The track isn't frozen");
    EXPECT_EQ(handle(state, UnfreezeTrack{id("nope")}), "Track does not exist");
    ASSERT_EQ(handle(state, FreezeTrack{id("t2"), id("render"), 0}), "");
    EXPECT_EQ(handle(state, UnfreezeTrack{id("t2")}), "");
    EXPECT_FALSE(trackOf(state, "t2").frozen);
    EXPECT_EQ(state.assets.size(), 1u);
}

struct InputCase {
    const char* name;
    friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
    const char* track;
    std::uint8_t audioInput;
    bool notesInput;
    std::string message;
};

class TrackInputRules : public ::testing::TestWithParam<InputCase> {};

TEST_P(TrackInputRules, SetsWhatATrackRecords) {
    ProjectState state = routingFixture();
    // A copy of all tracks, taken before the command, lets a refusal be checked against everything
    // a track holds and not just the two input fields.
    const std::vector<Track> before = state.tracks.toVector();
    const InputCase& c = GetParam();
    EXPECT_EQ(handle(state, SetTrackInput{id(c.track), c.audioInput, c.notesInput}), c.message);
    if (c.message.empty()) {
        EXPECT_EQ(trackOf(state, c.track).audioInput, c.audioInput);
        EXPECT_EQ(trackOf(state, c.track).notesInput, c.notesInput);
    } else {
        EXPECT_EQ(state.tracks, before);
    }
}

// Input 3 on a bus breaks two rules and is reported as unsupported, so the input value is checked
// before the bus rule. A bus accepts the command when it asks for no audio and no notes.
INSTANTIATE_TEST_SUITE_P(
    Rules, TrackInputRules,
    ::testing::Values(InputCase{"InterfaceInputAndNotes", "t2", 1, true, ""},
                      InputCase{"RoutedInput", "t2", 2, false, ""},
                      InputCase{"BusRecordsNothing", "b1", 0, false, ""},
                      InputCase{"MissingTrack", "nope", 0, false, "Track does not exist"},
                      InputCase{"UnknownInput", "t2", 3, false, "Audio input is unsupported"},
                      InputCase{"UnknownInputOnBus", "b1", 3, false, "Audio input is unsupported"},
                      InputCase{"BusWithAudio", "b1", 1, false, "Buses record nothing"},
                      InputCase{"BusWithNotes", "b1", 0, true, "Buses record nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The engine freezes in one transaction: the render's import, then the freeze naming it.
// A bus source asked for later in the same list meets the frozen track and is refused.
TEST(FreezeAndBusSource, OneListCannotFreezeATrackAndFeedABusFromItsInstrument) {
    // Both lists run on copies of this state. The first one succeeds, which leaves the added bus
    // source as the sole reason the second fails.
    ProjectState state = routingFixture();
    const AudioAsset render = makeAsset("render-t1", 48000);
    ProjectState frozen = state;
    // The freeze names an asset that the state did not hold beforehand, so it depends on the
    // import earlier in the list having been applied already.
    EXPECT_EQ(applyCommands(frozen, {ImportAudioAsset{render}, FreezeTrack{id("t1"), id("render-t1"), 0}}),
              (CommandResult{true, "Commands are valid"}));
    EXPECT_EQ(trackOf(frozen, "t1").frozen, (FrozenAudio{id("render-t1"), 0}));

    ProjectState both = state;
    // The failed list reports the text of the command that was refused, here the third.
    EXPECT_EQ(applyCommands(both, {ImportAudioAsset{render}, FreezeTrack{id("t1"), id("render-t1"), 0},
                                   SetBusSource{id("b1"), InstrumentOutput{id("synth"), 3}}}),
              (CommandResult{false, "A frozen track's instrument can't feed output channels"}));
}

} // namespace
