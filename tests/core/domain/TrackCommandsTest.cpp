/*
 * Tests the commands that add, remove, move and set up tracks, together with those for master
 * gain, tempo and meter. Two tables run single commands against the small state from twoTracks:
 * one lists refusals with their exact message, the other values that must be accepted, each with
 * its own check of the result. The remaining tests cover what a table row cannot show: places in
 * the command list, the resulting track order and the clean-up after removing a bus. Since
 * messages are compared in full, rewording one means changing its rows here.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "core/domain/ApplyCommands.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using quorl::foundation::EntityId;
using quorl::domain::testing::kInf;
using quorl::domain::testing::kNaN;
using quorl::domain::testing::makeTrack;

namespace {

// Track "a" (named "A") and bus "b" (named "B").
ProjectState twoTracks() {
    ProjectState state;
    state.tracks.push_back(makeTrack("a", "A"));
    state.tracks.push_back(makeTrack("b", "B", kTrackKindBus));
    return state;
}

// Counts from 1, so the first change is at tick 10: a change at tick 0 is refused and would hide
// the limit on the number of changes.
std::vector<TempoChange> steppedChanges(std::size_t count) {
    std::vector<TempoChange> changes;
    for (std::size_t i = 1; i <= count; ++i) changes.push_back({i * 10, 100.0, false});
    return changes;
}

std::vector<std::string> trackNames(const ProjectState& state) {
    std::vector<std::string> names;
    for (const Track& t : state.tracks) names.push_back(t.name);
    return names;
}

} // namespace

struct RefusalCase {
    const char* name;
    Command command;
    // Compared with the whole message, not a part of it.
    const char* message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Adds no set-up of its own; the body builds a new state for each row, so rows cannot affect one
// another.
class TrackCommandRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal names the first broken rule, in the handler's check order, and leaves
// the state as it was.
TEST_P(TrackCommandRefusal, NamesTheFirstBrokenRuleAndChangesNothing) {
    const RefusalCase& c = GetParam();
    ProjectState state = twoTracks();
    // Taken before the command runs. Tracks, clock and master gain are compared afterwards, and
    // they are all the content that twoTracks and the default state give these commands to change.
    const ProjectState before = state;
    const CommandResult result = applyCommandHandlers(state, {c.command});
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(state.tracks, before.tracks);
    EXPECT_EQ(state.clock, before.clock);
    EXPECT_EQ(state.masterGainDB, before.masterGainDB);
}

// Rows that break two rules at once fix the order of the checks. AddEmptyNameBeforeDuplicateId has
// an empty name and a taken id, and the name is reported; gain and pan are checked before the
// track is looked up; input 3 on a bus is reported as a bad input, not as a bus that records.
// "@master" is a reserved id: adding it counts as a duplicate although no listed track has it,
// while removing or soloing it finds no track. With two tracks the last valid move index is 1, so
// 2 is already refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, TrackCommandRefusal,
    ::testing::Values(
        RefusalCase{"AddEmptyNameBeforeDuplicateId", AddTrack{EntityId{"a"}, "", 1, 0, false},
                    "Track name must not be empty"},
        RefusalCase{"AddDuplicateId", AddTrack{EntityId{"a"}, "Again", 1, 0, false}, "Track ID already exists"},
        RefusalCase{"AddMasterId", AddTrack{EntityId{"@master"}, "M", 1, 0, false}, "Track ID already exists"},
        RefusalCase{"AddKindTwo", AddTrack{EntityId{"n"}, "N", 2, 0, false}, "Track kind is unsupported"},
        RefusalCase{"AddKindZero", AddTrack{EntityId{"n"}, "N", 0, 0, false}, "Track kind is unsupported"},
        RefusalCase{"AddInputThree", AddTrack{EntityId{"n"}, "N", 1, 3, false}, "Audio input is unsupported"},
        RefusalCase{"AddBusInputThreeIsInputFirst", AddTrack{EntityId{"n"}, "N", 3, 3, false},
                    "Audio input is unsupported"},
        RefusalCase{"AddBusWithNotes", AddTrack{EntityId{"n"}, "N", 3, 0, true}, "Buses record nothing"},
        RefusalCase{"AddBusWithAudio", AddTrack{EntityId{"n"}, "N", 3, 1, false}, "Buses record nothing"},
        RefusalCase{"RemoveMissing", RemoveTrack{EntityId{"x"}}, "Track does not exist"},
        RefusalCase{"RemoveMaster", RemoveTrack{EntityId{"@master"}}, "Track does not exist"},
        RefusalCase{"GainAboveTop", SetTrackGain{EntityId{"a"}, 24.0000001},
                    "Track gain must be finite and between -144 and +24 dB"},
        RefusalCase{"GainBelowBottom", SetTrackGain{EntityId{"a"}, -144.0001},
                    "Track gain must be finite and between -144 and +24 dB"},
        RefusalCase{"GainNaN", SetTrackGain{EntityId{"a"}, kNaN},
                    "Track gain must be finite and between -144 and +24 dB"},
        RefusalCase{"GainInfinite", SetTrackGain{EntityId{"a"}, -kInf},
                    "Track gain must be finite and between -144 and +24 dB"},
        RefusalCase{"GainCheckedBeforeTrack", SetTrackGain{EntityId{"x"}, -200.0},
                    "Track gain must be finite and between -144 and +24 dB"},
        RefusalCase{"GainOnMissingTrack", SetTrackGain{EntityId{"x"}, 0.0}, "Track does not exist"},
        RefusalCase{"MasterGainAboveTop", SetMasterGain{24.5},
                    "Master gain must be finite and between -144 and +24 dB"},
        RefusalCase{"MasterGainNaN", SetMasterGain{kNaN}, "Master gain must be finite and between -144 and +24 dB"},
        RefusalCase{"MuteMissing", SetTrackMute{EntityId{"x"}, true}, "Track does not exist"},
        RefusalCase{"PanBeyondRight", SetTrackPan{EntityId{"a"}, 1.5}, "Track pan must be finite and between -1 and +1"},
        RefusalCase{"PanBeyondLeft", SetTrackPan{EntityId{"a"}, -1.0001},
                    "Track pan must be finite and between -1 and +1"},
        RefusalCase{"PanNaNBeforeTrack", SetTrackPan{EntityId{"x"}, kNaN},
                    "Track pan must be finite and between -1 and +1"},
        RefusalCase{"PanOnMissingTrack", SetTrackPan{EntityId{"x"}, 0.5}, "Track does not exist"},
        RefusalCase{"SoloMissing", SetTrackSolo{EntityId{"@master"}, true}, "Track does not exist"},
        RefusalCase{"RenameEmptyBeforeTrack", RenameTrack{EntityId{"x"}, ""}, "Track name must not be empty"},
        RefusalCase{"RenameMissing", RenameTrack{EntityId{"x"}, "X"}, "Track does not exist"},
        RefusalCase{"MoveMissing", MoveTrack{EntityId{"x"}, 0}, "Track does not exist"},
        RefusalCase{"MovePastEnd", MoveTrack{EntityId{"a"}, 2}, "Track index is outside the track list"},
        RefusalCase{"MoveHugeIndex", MoveTrack{EntityId{"a"}, ~std::uint64_t{0}},
                    "Track index is outside the track list"},
        RefusalCase{"TempoBelow", SetTempo{19.99}, "Tempo must be finite and between 20 and 400 BPM"},
        RefusalCase{"TempoAbove", SetTempo{400.01}, "Tempo must be finite and between 20 and 400 BPM"},
        RefusalCase{"TempoNaN", SetTempo{kNaN}, "Tempo must be finite and between 20 and 400 BPM"},
        RefusalCase{"TempoInfinite", SetTempo{kInf}, "Tempo must be finite and between 20 and 400 BPM"},
        RefusalCase{"TooManyChanges", SetTempoChanges{steppedChanges(1025)}, "A song holds at most 1024 tempo changes"},
        RefusalCase{"ChangeAtTickZero", SetTempoChanges{{{0, 100.0, false}}}, "The starting tempo is set separately"},
        RefusalCase{"ChangesAtSameTick", SetTempoChanges{{{480, 100.0, false}, {480, 110.0, false}}},
                    "Tempo changes must be in strictly increasing time order"},
        RefusalCase{"ChangesOutOfOrder", SetTempoChanges{{{960, 100.0, false}, {480, 110.0, false}}},
                    "Tempo changes must be in strictly increasing time order"},
        RefusalCase{"OrderCheckedBeforeTempo", SetTempoChanges{{{960, 100.0, false}, {960, 1000.0, false}}},
                    "Tempo changes must be in strictly increasing time order"},
        RefusalCase{"ChangeTempoNaN", SetTempoChanges{{{960, 100.0, false}, {1920, kNaN, true}}},
                    "Tempo must be finite and between 20 and 400 BPM"},
        RefusalCase{"MeterZeroBeats", SetMeter{0, 4}, "Meter must use 1-32 beats and a power-of-two denominator"},
        RefusalCase{"MeterTooManyBeats", SetMeter{33, 4}, "Meter must use 1-32 beats and a power-of-two denominator"},
        RefusalCase{"MeterZeroDenominator", SetMeter{4, 0},
                    "Meter must use 1-32 beats and a power-of-two denominator"},
        RefusalCase{"MeterDenominatorSix", SetMeter{4, 6},
                    "Meter must use 1-32 beats and a power-of-two denominator"},
        RefusalCase{"MeterDenominator64", SetMeter{4, 64},
                    "Meter must use 1-32 beats and a power-of-two denominator"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AcceptCase {
    const char* name;
    Command command;
    // Holds the row's own checks and is called with the state after the command was applied.
    std::function<void(const ProjectState&)> expect;
};
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class TrackCommandAccepted : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(TrackCommandAccepted, AppliesTheValue) {
    const AcceptCase& c = GetParam();
    ProjectState state = twoTracks();
    const CommandResult result = applyCommands(state, {c.command});
    // ASSERT, so that the row's checks do not run on a state the command never changed.
    ASSERT_TRUE(result.accepted) << result.message;
    EXPECT_EQ(result.message, "Commands are valid");
    c.expect(state);
}

// Gain, pan, tempo and the number of changes are tried at exactly the limit that the refusal table
// steps just beyond: 24.0 here against 24.0000001 there, 1024 changes against 1025, 20 BPM against
// 19.99. Loosening or tightening a limit therefore breaks a row in one of the tables. Buses take
// gain and mute like other tracks, and RenameToDuplicateName shows that names need not be unique,
// as commands find tracks by id.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, TrackCommandAccepted,
    ::testing::Values(
        AcceptCase{"GainTop", SetTrackGain{EntityId{"a"}, 24.0},
                   [](const ProjectState& s) { EXPECT_EQ(s.tracks[0].gainDB, 24.0); }},
        AcceptCase{"GainBottomOnBus", SetTrackGain{EntityId{"b"}, -144.0},
                   [](const ProjectState& s) { EXPECT_EQ(s.tracks[1].gainDB, -144.0); }},
        AcceptCase{"MasterGain", SetMasterGain{-144.0}, [](const ProjectState& s) { EXPECT_EQ(s.masterGainDB, -144.0); }},
        AcceptCase{"PanLeft", SetTrackPan{EntityId{"a"}, -1.0},
                   [](const ProjectState& s) { EXPECT_EQ(s.tracks[0].pan, -1.0); }},
        AcceptCase{"PanRight", SetTrackPan{EntityId{"a"}, 1.0},
                   [](const ProjectState& s) { EXPECT_EQ(s.tracks[0].pan, 1.0); }},
        AcceptCase{"MuteBus", SetTrackMute{EntityId{"b"}, true},
                   [](const ProjectState& s) { EXPECT_TRUE(s.tracks[1].muted); }},
        AcceptCase{"Solo", SetTrackSolo{EntityId{"a"}, true},
                   [](const ProjectState& s) { EXPECT_TRUE(s.tracks[0].soloed); }},
        AcceptCase{"RenameToDuplicateName", RenameTrack{EntityId{"a"}, "B"},
                   [](const ProjectState& s) { EXPECT_EQ(s.tracks[0].name, "B"); }},
        AcceptCase{"TempoLowest", SetTempo{20.0}, [](const ProjectState& s) { EXPECT_EQ(s.clock.tempo, 20.0); }},
        AcceptCase{"TempoHighest", SetTempo{400.0}, [](const ProjectState& s) { EXPECT_EQ(s.clock.tempo, 400.0); }},
        AcceptCase{"MostTempoChanges", SetTempoChanges{steppedChanges(1024)},
                   [](const ProjectState& s) { EXPECT_EQ(s.clock.tempoChanges, steppedChanges(1024)); }},
        AcceptCase{"TempoChangesKeepRamps", SetTempoChanges{{{480, 20.0, true}, {960, 400.0, false}}},
                   [](const ProjectState& s) {
                       // Whole entries are compared, so the ramp flag has to survive along with
                       // tick and tempo.
                       EXPECT_EQ(s.clock.tempoChanges,
                                 (std::vector<TempoChange>{{480, 20.0, true}, {960, 400.0, false}}));
                   }},
        AcceptCase{"MeterSevenEight", SetMeter{7, 8},
                   [](const ProjectState& s) {
                       // Numerator and denominator are checked separately; in this row they
                       // differ, so swapping them would show.
                       EXPECT_EQ(s.clock.numerator, 7);
                       EXPECT_EQ(s.clock.denominator, 8);
                   }},
        AcceptCase{"MeterWidest", SetMeter{32, 32},
                   [](const ProjectState& s) {
                       EXPECT_EQ(s.clock.numerator, 32);
                       EXPECT_EQ(s.clock.denominator, 32);
                   }},
        AcceptCase{"MeterOneOne", SetMeter{1, 1},
                   [](const ProjectState& s) {
                       EXPECT_EQ(s.clock.numerator, 1);
                       EXPECT_EQ(s.clock.denominator, 1);
                   }},
        AcceptCase{"TrackRecordingRoutedAudioAndNotes", AddTrack{EntityId{"c"}, "C", 1, 2, true},
                   [](const ProjectState& s) {
                       // Stops this check before index 2 is read if the track was not added. It
                       // leaves only the lambda, not the test that called it.
                       ASSERT_EQ(s.tracks.size(), 3u);
                       EXPECT_EQ(s.tracks[2].audioInput, 2);
                       EXPECT_TRUE(s.tracks[2].notesInput);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients and the history name commands by their place in the command list; the track edits'
// places come from their rows, between commands whose places are written out.
TEST(TrackCommands, KeepTheirPlacesAndNamesInTheCommandList) {
    // These numbers are spelled out on purpose: deriving them from the command list would let a
    // reordering pass unnoticed. Putting a new command type among these would shift the ones after
    // it and fail here.
    const std::pair<std::size_t, const char*> places[] = {
        {1, "RemoveTrack"}, {2, "SetTrackGain"}, {3, "SetMasterGain"}, {4, "SetTrackMute"},
        {5, "SetTrackPan"}, {6, "SetTrackSolo"}, {7, "RenameTrack"},   {8, "MoveTrack"},
    };
    // STREQ compares the characters; a plain EQ on two C strings would compare their addresses.
    for (const auto& [index, name] : places) EXPECT_STREQ(commandName(index), name) << index;
    EXPECT_EQ(kCommandIndex<SetTrackSolo>, 6u);
    // Ties the constant to the index that a command object itself reports at run time.
    EXPECT_EQ(Command(RenameTrack{}).index(), kCommandIndex<RenameTrack>);
}

TEST(TrackCommands, AddTrackAppendsAFreshTrackFeedingTheMaster) {
    ProjectState state = twoTracks();
    // A value other than the default, so the check at the end can tell that adding a track left
    // the existing one alone.
    state.tracks[0].gainDB = -6.0;
    ASSERT_TRUE(applyCommands(state, {AddTrack{EntityId{"c"}, "Drums", kTrackKindBus, 0, false}}).accepted);
    // Only id, name and kind are set, so comparing the whole track also demands the default for
    // every other compared field.
    Track expected;
    expected.id = EntityId{"c"};
    expected.name = "Drums";
    expected.kind = kTrackKindBus;
    ASSERT_EQ(state.tracks.size(), 3u);
    EXPECT_EQ(state.tracks[2], expected);
    EXPECT_EQ(state.tracks[0].gainDB, -6.0);
}

// The command replaces the list rather than adding to it, which makes an empty list the way to
// clear it. The state has no tracks, as the clock does not depend on them.
TEST(TrackCommands, SetTempoChangesWithEmptyListRemovesThemAll) {
    ProjectState state;
    state.clock.tempoChanges = {{960, 90.0, true}};
    ASSERT_TRUE(applyCommands(state, {SetTempoChanges{}}).accepted);
    EXPECT_TRUE(state.clock.tempoChanges.empty());
}

struct MoveCase {
    const char* id;
    // Counted in the list as it is after the move, not as it was before.
    std::uint64_t index;
    std::vector<std::string> order;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.id << " to " << c.index; }

class MoveTrackOrder : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveTrackOrder, LandsAtTheIndexOfTheResultingList) {
    const MoveCase& c = GetParam();
    ProjectState state;
    // The id doubles as the name, so trackNames shows directly which track ended up where.
    for (const char* id : {"1", "2", "3", "4"}) state.tracks.push_back(makeTrack(id, id));
    ASSERT_TRUE(applyCommands(state, {MoveTrack{EntityId{c.id}, c.index}}).accepted);
    EXPECT_EQ(trackNames(state), c.order);
}

// Track "2" moved to index 2 is the telling case: taken out, the list is 1, 3, 4, and inserting at
// 2 gives 1, 3, 2, 4. Had the index meant a gap in the old list, the track would have stayed where
// it was. Track "3" moved to 2, its own place, is accepted and changes nothing.
INSTANTIATE_TEST_SUITE_P(Positions, MoveTrackOrder,
                         ::testing::Values(MoveCase{"1", 3, {"2", "3", "4", "1"}}, MoveCase{"4", 0, {"4", "1", "2", "3"}},
                                           MoveCase{"2", 2, {"1", "3", "2", "4"}}, MoveCase{"3", 1, {"1", "3", "2", "4"}},
                                           MoveCase{"3", 2, {"1", "2", "3", "4"}}));

// Removing a bus must take with it everything it owns and every reference to it,
// while leaving unrelated entities, sources and assets where they were.
TEST(TrackCommands, RemoveTrackTakesItsEntitiesAndEveryReferenceToIt) {
    ProjectState state;
    state.tracks.push_back(makeTrack("t1", "T1"));
    state.tracks.push_back(makeTrack("bus", "Bus", kTrackKindBus));
    state.tracks.push_back(makeTrack("t2", "T2"));
    state.tracks.push_back(makeTrack("t3", "T3"));
    for (std::size_t i : {0u, 2u, 3u}) state.tracks[i].output = EntityId{"bus"};
    // Replaces the bus output that the loop has just set, so t3 routes to t2 and must keep that
    // output when the bus goes.
    state.tracks[3].output = EntityId{"t2"};
    state.assets.push_back({EntityId{"asset"}, "/a.wav", 48000, 2, 100});
    state.midiSources.push_back({EntityId{"src"}, 960, {}, {}});
    const auto region = [](const char* id, const char* track) {
        AudioRegion r;
        r.id = EntityId{id};
        r.trackId = EntityId{track};
        r.assetId = EntityId{"asset"};
        r.length = 10;
        return r;
    };
    // The region on the bus sits in the middle, which also shows that the remaining ones keep
    // their order.
    state.regions = {region("r1", "t1"), region("r2", "bus"), region("r3", "t2")};
    // Both clips play the same source, one from the bus and one from t1. Removing the first must
    // not take the source with it.
    state.midiClips.push_back({EntityId{"c1"}, EntityId{"bus"}, EntityId{"src"}, 0, 0, 960, false, 0, false});
    state.midiClips.push_back({EntityId{"c2"}, EntityId{"t1"}, EntityId{"src"}, 0, 0, 960, false, 0, false});
    ProcessorInstance keyed;
    keyed.id = EntityId{"comp"};
    keyed.trackId = EntityId{"t1"};
    keyed.name = "Comp";
    // The bus appears twice, around t2: dropping only the first match would leave an entry naming
    // a track that no longer exists.
    keyed.sidechains = {{EntityId{"bus"}, 0}, {EntityId{"t2"}, 1}, {EntityId{"bus"}, 2}};
    ProcessorInstance onBus = keyed;
    onBus.id = EntityId{"eq"};
    onBus.trackId = EntityId{"bus"};
    // Without side chains this processor is tied to the bus by its trackId alone.
    onBus.sidechains.clear();
    state.processors = {onBus, keyed};
    AutomationLane busLane;
    busLane.id = EntityId{"l1"};
    busLane.trackId = EntityId{"bus"};
    AutomationLane keptLane = busLane;
    keptLane.id = EntityId{"l2"};
    keptLane.trackId = EntityId{"t2"};
    state.automation = {busLane, keptLane};
    // s1 goes to the bus and s2 comes from it, so both ends of a send have to be checked; s3
    // touches the bus at neither end and stays.
    state.sends = {{EntityId{"s1"}, EntityId{"t1"}, EntityId{"bus"}, 0.0, false},
                   {EntityId{"s2"}, EntityId{"bus"}, EntityId{"t2"}, 0.0, false},
                   {EntityId{"s3"}, EntityId{"t1"}, EntityId{"t2"}, 0.0, false}};

    ASSERT_TRUE(applyCommandHandlers(state, {RemoveTrack{EntityId{"bus"}}}).accepted);

    EXPECT_EQ(trackNames(state), (std::vector<std::string>{"T1", "T2", "T3"}));
    // The list has closed up: index 0 is t1, 1 is t2 and 2 is t3. The first two fed the bus and
    // now have an empty output instead of an id that leads nowhere.
    EXPECT_FALSE(state.tracks[0].output.has_value());
    EXPECT_FALSE(state.tracks[1].output.has_value());
    EXPECT_EQ(state.tracks[2].output, EntityId{"t2"});
    ASSERT_EQ(state.regions.size(), 2u);
    EXPECT_EQ(state.regions[0].id, EntityId{"r1"});
    EXPECT_EQ(state.regions[1].id, EntityId{"r3"});
    ASSERT_EQ(state.midiClips.size(), 1u);
    EXPECT_EQ(state.midiClips[0].id, EntityId{"c2"});
    ASSERT_EQ(state.processors.size(), 1u);
    // The entry for t2 keeps its second value 1 although the entry before it is gone: what remains
    // is not renumbered.
    EXPECT_EQ(state.processors[0].sidechains, (std::vector<SidechainSource>{{EntityId{"t2"}, 1}}));
    ASSERT_EQ(state.automation.size(), 1u);
    EXPECT_EQ(state.automation[0].id, EntityId{"l2"});
    ASSERT_EQ(state.sends.size(), 1u);
    EXPECT_EQ(state.sends[0].id, EntityId{"s3"});
    // The asset is still played by r1 and r3, and the MIDI source by c2.
    EXPECT_EQ(state.assets.size(), 1u);
    EXPECT_EQ(state.midiSources.size(), 1u);
}
