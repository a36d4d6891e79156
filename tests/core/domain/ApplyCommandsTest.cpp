/*
 * Runs command lists against small project states and checks the result message and what is left
 * in the state. A list passes through the handlers one command at a time; then the state as a
 * whole is repaired and checked for trim budget, routing loops and edits of frozen tracks. Some
 * tests call the handler stage or the whole-state stage alone, to tell which of them refuses.
 * Commands edit the state they are given, so tests that need the starting state again work on
 * copies. The last group compares the full checks with the shortened ones that apply when the
 * starting state is known to have passed.
 */
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "core/domain/ApplyCommands.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using quorl::foundation::EntityId;
using quorl::domain::testing::makeTrack;

namespace {

// The parameter id is built from the trim's id, so trim "vox6" has "vox6.gain"; a command that
// sets the gain has to name both ids.
ProcessorInstance makeTrimWithBypass(const char* id, const char* trackId, double gainDb, bool bypassed = false) {
    ProcessorInstance trim;
    trim.id = EntityId{id};
    trim.trackId = EntityId{trackId};
    trim.kind = kProcessorKindTrim;
    trim.name = "Trim";
    trim.bypassed = bypassed;
    trim.parameters.push_back({EntityId{std::string(id) + ".gain"}, "gain_db", gainDb});
    return trim;
}

// Each device built here carries the same plugin identifier, so the tests tell devices apart by id
// and track alone. The instrument "synth" and the device "verb" differ in nothing else.
ProcessorInstance makePlugin(const char* id, const char* trackId) {
    ProcessorInstance p;
    p.id = EntityId{id};
    p.trackId = EntityId{trackId};
    p.kind = kProcessorKindPlugin;
    p.name = "Synth";
    p.plugin = "clap:instrument:org.example.synth";
    return p;
}

// A trivial command that every state accepts, to run the whole-state checks.
const Command kNoOp = SetMasterGain{0.0};

} // namespace

TEST(ApplyCommands, EmptyListIsRefusedAndChangesNothing) {
    ProjectState state;
    state.tracks.push_back(makeTrack("a", "A"));
    state.tracks[0].output = EntityId{"a"}; // a loop the checks would refuse; they must not run
    const CommandResult result = applyCommands(state, {});
    EXPECT_EQ(result, (CommandResult{false, "Transaction contains no commands"}));
    ASSERT_EQ(state.tracks.size(), 1u);
}

// The handler stage has no objection to an empty list; the refusal in the test above comes from
// applyCommands itself.
TEST(ApplyCommands, HandlersOnlyAcceptAnEmptyList) {
    ProjectState state;
    EXPECT_EQ(applyCommandHandlers(state, {}), (CommandResult{true, "Commands are valid"}));
}

// The add and the gain change stay, the pan names an unknown track and is refused, and the rename
// after it does not run. A caller that wants all or nothing must therefore keep a copy of the
// state from before the list.
TEST(ApplyCommands, FirstRefusalEndsTheListWithEarlierEffectsInPlace) {
    ProjectState state;
    const CommandResult result =
        applyCommands(state, {AddTrack{EntityId{"a"}, "A", 1, 0, false}, SetTrackGain{EntityId{"a"}, -3.0},
                              SetTrackPan{EntityId{"missing"}, 0.0}, RenameTrack{EntityId{"a"}, "Never"}});
    EXPECT_EQ(result, (CommandResult{false, "Track does not exist"}));
    ASSERT_EQ(state.tracks.size(), 1u);
    EXPECT_EQ(state.tracks[0].gainDB, -3.0);
    EXPECT_EQ(state.tracks[0].name, "A");
}

// A variant can lose its value when building a new alternative throws. Applying such a command is
// expected to throw as well, not to return a refusal.
TEST(ApplyCommands, ValuelessCommandThrows) {
    struct Bomb {
        operator std::string() const { throw std::runtime_error("no name"); }
    };
    Command broken = SetTempo{120.0};
    // emplace destroys the held SetTempo first and then builds the RenameTrack in place, where
    // turning Bomb into a string throws, so the variant is left with neither. Assigning a finished
    // RenameTrack would not do: the throw would come before the variant was touched.
    EXPECT_THROW(broken.emplace<RenameTrack>(EntityId{"a"}, Bomb{}), std::runtime_error);
    ASSERT_TRUE(broken.valueless_by_exception());
    ProjectState state;
    EXPECT_THROW(applyCommands(state, {broken}), std::bad_variant_access);
}

struct TrimCase {
    const char* name;
    std::vector<ProcessorInstance> processors;
    bool accepted;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name when a
// test fails, in place of the raw bytes of the struct.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimBudget : public ::testing::TestWithParam<TrimCase> {};

// The processors are put straight into the state, past the handlers, so even values such as NaN
// reach the whole-state check. The single no-op command is there because an empty list would be
// refused before that check.
TEST_P(TrimBudget, SumsActiveTrimsPerTrack) {
    ProjectState state;
    state.tracks.push_back(makeTrack("a", "A"));
    state.tracks.push_back(makeTrack("b", "B"));
    state.processors = GetParam().processors;
    const CommandResult result = applyCommands(state, {kNoOp});
    if (GetParam().accepted) {
        EXPECT_TRUE(result.accepted) << result.message;
    } else {
        EXPECT_EQ(result, (CommandResult{false, "Active processor trim chain exceeds +/-144 dB"}));
    }
}

namespace {
// Ids are the track id followed by the index, so trims("a", 7, 24.0) gives a0 to a6. Later cases
// address trims by these ids; changing the scheme breaks them.
std::vector<ProcessorInstance> trims(const char* trackId, int count, double gainDb) {
    std::vector<ProcessorInstance> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(makeTrimWithBypass((std::string(trackId) + std::to_string(i)).c_str(), trackId, gainDb));
    }
    return list;
}
std::vector<ProcessorInstance> concat(std::vector<ProcessorInstance> a, const std::vector<ProcessorInstance>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Needs a list with at least one entry, because front() on an empty vector is undefined. The same
// holds for withoutParameters.
std::vector<ProcessorInstance> withBypassedFirst(std::vector<ProcessorInstance> list) {
    list.front().bypassed = true;
    return list;
}
// A trim without its gain parameter counts as 0 dB: of seven at 24 dB, six remain in the sum,
// which gives 144 and passes.
std::vector<ProcessorInstance> withoutParameters(std::vector<ProcessorInstance> list) {
    list.front().parameters.clear();
    return list;
}
// Only the kind changes and the gain parameters stay, so the case shows that the kind decides
// whether a device is summed.
std::vector<ProcessorInstance> asPlugins(std::vector<ProcessorInstance> list) {
    for (auto& p : list) p.kind = kProcessorKindPlugin;
    return list;
}
} // namespace

// The limit itself is allowed: 6 x 24 = 144 passes and 7 x 24 = 168 does not, with the same limit
// below zero. Eight trims split over two tracks pass because each track has its own sum of 96. The
// same 168 dB on "@master" is accepted, since that chain is left out of the sum. NaN and infinity
// are refused although a single trim holds them; a plain "greater than 144" test would let NaN
// through.
INSTANTIATE_TEST_SUITE_P(
    Sums, TrimBudget,
    ::testing::Values(TrimCase{"SevenAtPlus24", trims("a", 7, 24.0), false},
                      TrimCase{"SixAtPlus24", trims("a", 6, 24.0), true},
                      TrimCase{"SevenWithOneBypassed", withBypassedFirst(trims("a", 7, 24.0)), true},
                      TrimCase{"SevenWithOneWithoutParameter", withoutParameters(trims("a", 7, 24.0)), true},
                      TrimCase{"SevenAtMinus24", trims("a", 7, -24.0), false},
                      TrimCase{"SplitOverTwoTracks", concat(trims("a", 4, 24.0), trims("b", 4, 24.0)), true},
                      TrimCase{"OnTheMasterNotSummed", trims("@master", 7, 24.0), true},
                      TrimCase{"PluginsNotSummed", asPlugins(trims("a", 7, 24.0)), true},
                      TrimCase{"NaNTrim", trims("a", 1, std::numeric_limits<double>::quiet_NaN()), false},
                      TrimCase{"InfiniteTrim", trims("a", 1, std::numeric_limits<double>::infinity()), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Track a plays into b and b back into a.
TEST(ApplyCommands, RoutingLoopIsRefusedUnlessALaterCommandBreaksIt) {
    ProjectState looped;
    looped.tracks.push_back(makeTrack("a", "A"));
    looped.tracks.push_back(makeTrack("b", "B", kTrackKindBus));
    looped.tracks[0].output = EntityId{"b"};
    looped.tracks[1].output = EntityId{"a"};

    ProjectState state = looped;
    EXPECT_EQ(applyCommands(state, {kNoOp}), (CommandResult{false, "That routing would make a loop"}));

    state = looped;
    // The loop is still there after the first command. Acceptance shows that the routing is judged
    // once, at the end of the list, so a list may pass through a state that would be refused on
    // its own.
    const CommandResult broken = applyCommands(state, {kNoOp, RemoveTrack{EntityId{"b"}}});
    EXPECT_TRUE(broken.accepted) << broken.message;
}

// The output of b leads to a and the send leads from a to b. Neither closes a loop alone, so the
// check has to follow sends as well as outputs.
TEST(ApplyCommands, LoopThroughASendIsRefused) {
    ProjectState state;
    state.tracks.push_back(makeTrack("a", "A"));
    state.tracks.push_back(makeTrack("b", "B", kTrackKindBus));
    state.tracks[1].output = EntityId{"a"};
    state.sends.push_back({EntityId{"s"}, EntityId{"a"}, EntityId{"b"}, 0.0, false});
    EXPECT_EQ(applyCommands(state, {kNoOp}).message, "That routing would make a loop");
}

// Removing a bus drops the sends to it; after the list the send lanes of those sends
// go too. Removing an instrument's track clears bus sources naming the instrument and
// drops macro targets on its devices. Unrelated lanes and targets keep their order.
TEST(ApplyCommands, RepairsDanglingReferencesAfterTheList) {
    ProjectState state;
    state.tracks.push_back(makeTrack("keys", "Keys"));
    state.tracks.push_back(makeTrack("fx", "FX", kTrackKindBus));
    state.tracks.push_back(makeTrack("out2", "Out 2", kTrackKindBus));
    state.tracks.push_back(makeTrack("vox", "Vox"));
    state.processors.push_back(makePlugin("synth", "keys"));
    state.processors.push_back(makePlugin("verb", "vox"));
    // The bus refers to the instrument by processor id, not by track, so the reference dangles
    // once the track "keys" takes "synth" away with it.
    state.tracks[2].source = InstrumentOutput{EntityId{"synth"}, 1};
    state.sends.push_back({EntityId{"toFx"}, EntityId{"vox"}, EntityId{"fx"}, -6.0, false});
    state.sends.push_back({EntityId{"toOut"}, EntityId{"vox"}, EntityId{"out2"}, -6.0, false});
    const auto sendLane = [](const char* id, const char* sendId) {
        AutomationLane lane;
        lane.id = EntityId{id};
        lane.trackId = EntityId{"vox"};
        lane.kind = kLaneSendLevel;
        lane.sendId = EntityId{sendId};
        return lane;
    };
    AutomationLane gainLane;
    gainLane.id = EntityId{"gain"};
    gainLane.trackId = EntityId{"vox"};
    // The gain lane stands between the two send lanes, so the result shows both that l1 alone goes
    // and that the remaining two keep their order.
    state.automation = {sendLane("l1", "toFx"), gainLane, sendLane("l2", "toOut")};
    // The "verb" target sits between two targets on "synth". Both neighbours have to go, which
    // would catch a repair that stops at the first match or skips an entry after erasing one.
    state.macros.push_back(
        {EntityId{"m"}, "Tone", 0.5,
         {{EntityId{"synth"}, "cutoff", 0.0, 1.0}, {EntityId{"verb"}, "mix", 0.0, 1.0}, {EntityId{"synth"}, "res", 0.0, 1.0}}});

    const CommandResult result = applyCommands(state, {RemoveTrack{EntityId{"fx"}}, RemoveTrack{EntityId{"keys"}}});
    ASSERT_TRUE(result.accepted) << result.message;

    ASSERT_EQ(state.automation.size(), 2u);
    EXPECT_EQ(state.automation[0].id, EntityId{"gain"});
    EXPECT_EQ(state.automation[1].id, EntityId{"l2"});
    ASSERT_EQ(state.tracks.size(), 2u);
    // With "keys" and "fx" removed, "out2" has moved from index 2 to index 0.
    EXPECT_FALSE(state.tracks[0].source.has_value());
    EXPECT_EQ(state.macros[0].targets, (std::vector<MacroTarget>{{EntityId{"verb"}, "mix", 0.0, 1.0}}));
}

namespace {

// Track "t" (named "T") frozen with one audio clip, one MIDI clip on source "src" and
// one device; track "u" is not frozen.
ProjectState frozenProject() {
    ProjectState state;
    state.tracks.push_back(makeTrack("t", "T"));
    state.tracks.push_back(makeTrack("u", "U"));
    state.tracks[0].frozen = FrozenAudio{EntityId{"render"}, 0};
    state.assets.push_back({EntityId{"asset"}, "/a.wav", 48000, 2, 48000});
    state.assets.push_back({EntityId{"render"}, "/r.wav", 48000, 2, 48000});
    AudioRegion region;
    region.id = EntityId{"r"};
    region.trackId = EntityId{"t"};
    region.assetId = EntityId{"asset"};
    region.length = 1000;
    state.regions.push_back(region);
    MidiSource source{EntityId{"src"}, 960, {}, {}};
    // The clip below refers to this source by id. That link is what makes its notes part of the
    // frozen track's content.
    source.notes.edit().notes.push_back({EntityId{"n"}, 0, 60, 100, 0, 240, {}, false});
    state.midiSources.push_back(source);
    state.midiClips.push_back({EntityId{"c"}, EntityId{"t"}, EntityId{"src"}, 0, 0, 960, false, 0, false});
    state.processors.push_back(makePlugin("dev", "t"));
    return state;
}

} // namespace

// The edit changes the state directly instead of through commands, so the guard is tested apart
// from the handlers and can be given changes in any combination.
struct FrozenCase {
    const char* name;
    std::function<void(ProjectState&)> edit;
    bool refused;
};
void PrintTo(const FrozenCase& c, std::ostream* os) { *os << c.name; }

class FrozenGuard : public ::testing::TestWithParam<FrozenCase> {};

// The guard compares the frozen track's clips, devices and played sources between the
// state before the list and after it, whatever commands made the difference.
TEST_P(FrozenGuard, RefusesEditsOfTrackFrozenThroughoutTheList) {
    ProjectState state = frozenProject();
    // The copy is taken ahead of the edit and must keep the old content. If it shared the notes
    // with the edited state, the guard would find no difference and let the edit pass.
    const ProjectState before = state;
    GetParam().edit(state);
    const CommandResult result = checkWholeState(state, &before);
    if (GetParam().refused) {
        // The expected text holds raw bytes around the track name T. A hex escape takes in every
        // hex digit that follows it, so with a name that starts with a digit or a letter from A to
        // F the literal would have to be split after the escape.
        EXPECT_EQ(result, (CommandResult{false, "Unfreeze \xE2\x80\x9CT\xE2\x80\x9D to edit it"}));
    } else {
        EXPECT_EQ(result, (CommandResult{true, "Commands are valid"}));
    }
}

// Refused cases change a clip, a device or a played source of "t". Accepted cases touch only mix
// fields, other tracks, or a track that is not frozen both before and after the edit.
INSTANTIATE_TEST_SUITE_P(
    Edits, FrozenGuard,
    ::testing::Values(
        FrozenCase{"MoveClip", [](ProjectState& s) { s.regions[0].start = 480; }, true},
        FrozenCase{"AddClip",
                   [](ProjectState& s) {
                       // The copy keeps the track id of the original, so it lands on the frozen
                       // track "t".
                       AudioRegion extra = s.regions[0];
                       extra.id = EntityId{"r2"};
                       s.regions.push_back(extra);
                   },
                   true},
        FrozenCase{"RemoveMidiClip", [](ProjectState& s) { s.midiClips.clear(); }, true},
        FrozenCase{"EditPlayedSourceNotes", [](ProjectState& s) { s.midiSources[0].notes.edit().notes[0].pitch = 61; },
                   true},
        FrozenCase{"RemovePlayedSource", [](ProjectState& s) { s.midiSources.clear(); }, true},
        FrozenCase{"BypassDevice", [](ProjectState& s) { s.processors[0].bypassed = true; }, true},
        // The message names the track as it was before the list.
        FrozenCase{"RenameAndEdit",
                   [](ProjectState& s) {
                       s.tracks[0].name = "Renamed";
                       s.processors[0].state = "x";
                   },
                   true},
        FrozenCase{"ChangeTrackFields",
                   [](ProjectState& s) {
                       // Gain and name belong to the track itself, not to its clips, devices or
                       // sources, and stay editable while it is frozen.
                       s.tracks[0].gainDB = -10.0;
                       s.tracks[0].name = "Renamed";
                   },
                   false},
        FrozenCase{"EditOtherTracksClips",
                   [](ProjectState& s) {
                       // Inserted at the front, so the frozen track's own clip moves from index 0
                       // to 1. The guard has to compare the clips of each track among themselves;
                       // comparing the lists position by position would report an edit here.
                       AudioRegion other = s.regions[0];
                       other.id = EntityId{"r2"};
                       other.trackId = EntityId{"u"};
                       s.regions.insert(s.regions.begin(), other);
                   },
                   false},
        FrozenCase{"ReorderAmongOtherTracksEntities",
                   [](ProjectState& s) { s.processors.insert(s.processors.begin(), makePlugin("other", "u")); }, false},
        FrozenCase{"UnfreezeAndEdit",
                   [](ProjectState& s) {
                       // The track is no longer frozen at the end, so its moved clip is accepted.
                       // Unfreezing and editing may share one list.
                       s.tracks[0].frozen.reset();
                       s.regions[0].start = 480;
                   },
                   false},
        FrozenCase{"FreezeOtherAndEditIt",
                   [](ProjectState& s) {
                       // The opposite direction: "u" was not frozen at the start, so the device
                       // added beside the freeze is no edit of a frozen track.
                       s.tracks[1].frozen = FrozenAudio{EntityId{"render"}, 0};
                       s.processors.push_back(makePlugin("late", "u"));
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the changes go through real commands. Removing the other track in the same list shortens
// the track list and must not count as a change to "t", which stays at index 0.
TEST(ApplyCommands, FrozenTrackAcceptsMixChangesThroughTheFullPath) {
    ProjectState state = frozenProject();
    const CommandResult result = applyCommands(state, {SetTrackGain{EntityId{"t"}, -6.0}, SetTrackSolo{EntityId{"t"}, true},
                                                       RemoveTrack{EntityId{"u"}}});
    EXPECT_EQ(result, (CommandResult{true, "Commands are valid"}));
    EXPECT_EQ(state.tracks[0].gainDB, -6.0);
}

TEST(ApplyCommands, RemovingAFrozenTrackIsNotAnEditOfIt) {
    ProjectState state = frozenProject();
    // The clips and the device of "t" disappear too, which would be refused if the track were
    // still there. As the track is gone from the result, there is nothing to protect.
    EXPECT_TRUE(applyCommands(state, {RemoveTrack{EntityId{"t"}}}).accepted);
    EXPECT_TRUE(state.regions.empty());
}

TEST(ApplyCommands, WholeStateChecksRunInOrder) {
    // Both a trim overflow and a loop: the trim budget is checked first.
    ProjectState state;
    state.tracks.push_back(makeTrack("a", "A"));
    // A track that plays into itself is the shortest possible loop.
    state.tracks[0].output = EntityId{"a"};
    state.processors = trims("a", 7, 24.0);
    // Null means that there is no earlier state, so there is nothing to compare frozen tracks
    // with. The budget and the routing are checked all the same.
    EXPECT_EQ(checkWholeState(state, nullptr).message, "Active processor trim chain exceeds +/-144 dB");
    // Without the trims the budget holds, and the loop that was there all along becomes the
    // reported reason.
    state.processors.clear();
    EXPECT_EQ(checkWholeState(state, nullptr).message, "That routing would make a loop");
}

// One list can freeze a track and then put the instrument a bus plays onto it by id;
// each command alone passes, but the saved project would not read back.
TEST(ApplyCommands, BusMayNotPlayAnInstrumentMovedOntoAFrozenTrack) {
    ProjectState state;
    state.tracks.push_back(makeTrack("t", "T"));
    state.tracks.push_back(makeTrack("u", "U"));
    state.tracks.push_back(makeTrack("bus", "Bus", kTrackKindBus));
    state.assets.push_back({EntityId{"render"}, "/r.wav", 48000, 2, 48000});
    state.processors.push_back(makePlugin("x", "u"));
    state.tracks[2].source = InstrumentOutput{EntityId{"x"}, 1};

    // Both runs start from the same untouched state, because applyCommands changes the one it is
    // given.
    ProjectState copy = state;
    // The first command freezes "t". The instrument "x" then leaves "u" and comes back under the
    // same id on "t", and the bus is pointed at it again. The conflict exists only in the
    // combination, so the test asks for the refusal of the list as a whole.
    const CommandResult result = applyCommands(
        copy, {FreezeTrack{EntityId{"t"}, EntityId{"render"}, 0}, RemoveProcessor{EntityId{"x"}},
               AddProcessor{makePlugin("x", "t")}, SetBusSource{EntityId{"bus"}, InstrumentOutput{EntityId{"x"}, 1}}});
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.message, "A frozen track's instrument can't feed output channels");

    // Without the freeze the same move is fine.
    ProjectState unfrozen = state;
    EXPECT_TRUE(applyCommands(unfrozen, {RemoveProcessor{EntityId{"x"}}, AddProcessor{makePlugin("x", "t")},
                                         SetBusSource{EntityId{"bus"}, InstrumentOutput{EntityId{"x"}, 1}}})
                    .accepted);
}

namespace {

// A state that passes the whole-state checks, with something for each check to read: an
// instrument a bus plays, sends with a lane, a macro on two devices and trims near the
// budget on one track.
ProjectState checkedRouting() {
    ProjectState state;
    state.tracks.push_back(makeTrack("keys", "Keys"));
    state.tracks.push_back(makeTrack("fx", "FX", kTrackKindBus));
    state.tracks.push_back(makeTrack("out2", "Out 2", kTrackKindBus));
    state.tracks.push_back(makeTrack("vox", "Vox"));
    state.tracks[3].output = EntityId{"fx"};
    state.tracks[2].source = InstrumentOutput{EntityId{"synth"}, 1};
    state.processors.push_back(makePlugin("synth", "keys"));
    state.processors.push_back(makePlugin("verb", "vox"));
    // Adds vox0 to vox6 on top of the plugin "verb", which is on the same track but adds nothing
    // to the trim sum.
    for (const ProcessorInstance& trim : trims("vox", 7, 24.0)) state.processors.push_back(trim);
    // Has to follow the loop directly, because back() must be the last trim, vox6. Six trims at 24
    // dB remain, so any gain above 0 on vox6 goes over the limit.
    state.processors.back().parameters.front().value = 0.0; // 144 dB in all: the budget exactly
    state.sends.push_back({EntityId{"toOut"}, EntityId{"vox"}, EntityId{"out2"}, -6.0, false});
    AutomationLane sendLane;
    sendLane.id = EntityId{"l1"};
    sendLane.trackId = EntityId{"vox"};
    sendLane.kind = kLaneSendLevel;
    // Ties the lane to the send by id, so removing the send leaves a lane for the repair to drop.
    sendLane.sendId = EntityId{"toOut"};
    state.automation.push_back(sendLane);
    state.macros.push_back({EntityId{"m"}, "Tone", 0.5,
                            {{EntityId{"synth"}, "cutoff", 0.0, 1.0}, {EntityId{"verb"}, "mix", 0.0, 1.0}}});
    return state;
}

struct CheckedCase {
    const char* name;
    std::vector<Command> commands;
    const char* refusal; // nullptr: accepted
};
void PrintTo(const CheckedCase& c, std::ostream* os) { *os << c.name; }

class AfterACheckedState : public ::testing::TestWithParam<CheckedCase> {};

} // namespace

// Given the state a list starts from as one that passed the checks, the checks that read
// only lists the commands left alone are skipped; every check a changed list feeds still
// runs. The result and the repaired state are those of the full checks.
TEST_P(AfterACheckedState, ChecksWhatTheCommandsChangedAsTheFullChecksDo) {
    const CheckedCase& c = GetParam();
    ProjectState checked = checkedRouting();
    // The shortcut rests on this precondition: a check may be skipped only because the starting
    // state already passed it. A fixture that failed here would make the comparison below
    // meaningless.
    ASSERT_TRUE(checkWholeState(checked, nullptr).accepted);
    // Sealed before the copies are made, so both runs and the state passed as the checked one
    // start out from the same sealed content.
    checked.seal();

    ProjectState full = checked;
    // No checked state is given here, so every check runs; this result is the measure for the
    // quick run.
    const CommandResult expected = applyCommands(full, c.commands);
    ProjectState quick = checked;
    const CommandResult result = applyCommands(quick, c.commands, &checked);
    EXPECT_EQ(result, expected);
    // The first comparison shows that both ways agree, and this one that they agree on the
    // intended refusal. Without it, a case where both accepted by mistake would go unnoticed. The
    // states are left out after a refusal, as only the accepted result is meant to be used.
    if (c.refusal) {
        EXPECT_EQ(result, (CommandResult{false, c.refusal}));
        return;
    }
    ASSERT_TRUE(result.accepted) << result.message;
    // These are the lists that the checks read or the repairs rewrite. A repair skipped by
    // mistake, such as a lane left behind by its send, shows up here even though both results say
    // accepted.
    EXPECT_EQ(quick.tracks, full.tracks);
    EXPECT_EQ(quick.processors, full.processors);
    EXPECT_EQ(quick.automation, full.automation);
    EXPECT_EQ(quick.sends, full.sends);
    EXPECT_EQ(quick.macros, full.macros);
}
// Both loops need two commands, each of which adds one half: out2 into fx, by output or by send,
// and fx into out2. In the trim case vox6 goes from 0 to 1 dB, which takes the sum from 144 to
// 145. Removing the send must drop lane l1, and removing "synth" must clear the source of "out2"
// and leave only the "verb" target in the macro, so a changed list also triggers repairs in lists
// that no command touched.
INSTANTIATE_TEST_SUITE_P(
    OneListChanged, AfterACheckedState,
    ::testing::Values(
        CheckedCase{"GainOnly", {SetTrackGain{EntityId{"vox"}, -3.0}}, nullptr},
        CheckedCase{"OutputLoop", {SetTrackOutput{EntityId{"out2"}, EntityId{"fx"}}, SetTrackOutput{EntityId{"fx"}, EntityId{"out2"}}},
                    "That routing would make a loop"},
        CheckedCase{"SendLoop",
                    {SetSend{Send{EntityId{"back"}, EntityId{"out2"}, EntityId{"fx"}, 0.0, false}},
                     SetTrackOutput{EntityId{"fx"}, EntityId{"out2"}}},
                    "That routing would make a loop"},
        CheckedCase{"TrimOverBudget", {SetProcessorParameter{EntityId{"vox6"}, EntityId{"vox6.gain"}, 1.0}},
                    "Active processor trim chain exceeds +/-144 dB"},
        CheckedCase{"RemovedSendTakesItsLane", {RemoveSend{EntityId{"toOut"}}}, nullptr},
        CheckedCase{"RemovedInstrumentClearsBusSourceAndMacroTarget", {RemoveProcessor{EntityId{"synth"}}}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
