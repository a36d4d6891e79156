/*
 * Pins down, as exact text, the command lists that the take functions return for recording,
 * comping and flattening. A test builds a state with takesFixture, lays clips on it with clip and
 * midi, gets a TakeEdit back and compares describe(edit) with a string, so the order of the
 * commands and the numbering of new ids count as much as positions. An edit reaches the state only
 * through applyCommands: expectApplies tries it on a copy, and tests with a second step apply the
 * first edit to their own state.
 */
#include "core/domain/Takes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "core/domain/ApplyCommands.h"
#include "tests/core/domain/ContentFixtures.h"

using namespace quorl::domain;
using namespace quorl::domain::testing;

namespace {

// Used as the end of a comp range to mean no end: it lies past every clip laid here.
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

// Commands as one line of text, so a whole result reads as one expectation:
// "add a ID L<lane> <start>+<length>@<offset>" for audio, "m" for MIDI.
std::string describe(const TakeEdit& edit) {
    // An error takes the whole line, so commands returned beside one would not show in the text;
    // expectApplies is what checks that there are none.
    if (!edit.error.empty()) return "error: " + edit.error;
    std::string out;
    for (const Command& command : edit.commands) {
        // Works as a test for the first command because each branch below appends some text.
        if (!out.empty()) out += "; ";
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                // Audio regions and MIDI clips share id and takeLane but name their position
                // fields differently, so the caller passes start, length and offset separately.
                // The first copy in SplitsAClipAroundIt, for instance, reads "add a p-1 L1
                // 0+30000@0".
                const auto clip = [&](const char* verb, const char* kind, const auto& x, std::uint64_t start,
                                      std::uint64_t length, std::uint64_t offset) {
                    out += std::string(verb) + " " + kind + " " + x.id.value() + " L" + std::to_string(x.takeLane) +
                           " " + std::to_string(start) + "+" + std::to_string(length) + "@" + std::to_string(offset);
                };
                // The branch is picked at compile time, since c.region, c.clip, c.regionId and
                // c.clipId each exist on some command types only; a plain if would not compile.
                if constexpr (std::is_same_v<T, AddAudioRegion> || std::is_same_v<T, UpdateAudioRegion>) {
                    const auto& r = c.region;
                    clip(std::is_same_v<T, AddAudioRegion> ? "add" : "update", "a", r, r.start, r.length, r.sourceOffset);
                } else if constexpr (std::is_same_v<T, AddMidiClip> || std::is_same_v<T, UpdateMidiClip>) {
                    const auto& m = c.clip;
                    clip(std::is_same_v<T, AddMidiClip> ? "add" : "update", "m", m, m.startTicks, m.lengthTicks, m.offsetTicks);
                } else if constexpr (std::is_same_v<T, RemoveAudioRegion>) {
                    out += "remove a " + c.regionId.value();
                } else if constexpr (std::is_same_v<T, RemoveMidiClip>) {
                    out += "remove m " + c.clipId.value();
                } else {
                    // Any other command type still compiles and shows up as a mismatch in the
                    // compared text.
                    out += "unexpected command";
                }
            },
            command);
    }
    return out;
}

// Lies on track t1, with lane 0 as the default because that is the lane that plays; takes have
// lanes from 1 up. A test that needs another track overwrites trackId afterwards.
AudioRegion clip(const char* clipId, const char* assetId, std::uint64_t start, std::uint64_t length,
                 std::uint64_t offset = 0, std::uint32_t lane = 0, bool looped = false) {
    AudioRegion r = makeRegion(clipId, "t1", assetId, length);
    r.start = start;
    r.sourceOffset = offset;
    r.takeLane = lane;
    r.looped = looped;
    r.gainDB = -3.0; // carried along into every copy
    return r;
}

// The MIDI counterpart of clip, with the same argument order but positions in ticks instead of
// frames.
MidiClip midi(const char* clipId, const char* sourceId, std::uint64_t start, std::uint64_t length,
              std::uint64_t offset = 0, std::uint32_t lane = 0) {
    MidiClip m;
    m.id = EntityId{clipId};
    m.trackId = EntityId{"t1"};
    m.sourceId = EntityId{sourceId};
    m.startTicks = start;
    m.lengthTicks = length;
    m.offsetTicks = offset;
    m.takeLane = lane;
    return m;
}

// Track t1 and t2; audio assets x, y and rec of 1,000,000 frames; MIDI sources s and
// srec of 100,000 ticks. No clips: each test lays its own.
ProjectState takesFixture() {
    ProjectState state;
    state.tracks = {makeTrack("t1"), makeTrack("t2")};
    state.assets = {makeAsset("x", 1'000'000), makeAsset("y", 1'000'000), makeAsset("rec", 1'000'000)};
    state.midiSources = {MidiSource{id("s"), 100'000, {}, {}}, MidiSource{id("srec"), 100'000, {}, {}}};
    return state;
}

// A result must also be accepted by the domain commands, as one transaction; a refusal
// carries no commands.
void expectApplies(const ProjectState& state, const TakeEdit& edit) {
    if (!edit.error.empty()) {
        EXPECT_TRUE(edit.commands.empty());
        return;
    }
    // The copy leaves the caller's state as it was, so a test can go on to ask for another edit
    // from the same start, as OnePassOfAudioAndMidiSharesItsLanes does.
    ProjectState copy = state;
    const CommandResult result = applyCommands(copy, edit.commands);
    EXPECT_TRUE(result.accepted) << result.message;
}

} // namespace

TEST(Takes, RecordingOntoAnEmptyStretchAddsTheClipAsGiven) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 10000), clip("far", "y", 0, 100, 0, 64)};
    // X ends exactly where the recording starts: neither cut nor displaced, and no
    // lane is made, so the 64 lanes already there do not matter.
    const AudioRegion rec = clip("rec", "rec", 10000, 10000);
    const TakeEdit edit = recordTake(state, rec, "p");
    ASSERT_EQ(edit.commands.size(), 1u);
    // Compares the whole command rather than its text, so fields that describe leaves out, such as
    // the gain of -3 dB, must come through unchanged too.
    EXPECT_EQ(edit.commands[0], Command{AddAudioRegion{rec}});
    expectApplies(state, edit);
}

struct FirstPass {
    const char* name;
    AudioRegion lying; // what plays on lane 0 before
    std::string expected;
    // GoogleTest finds this overload by argument lookup and prints the case name in a failure
    // instead of the bytes of the struct.
    friend void PrintTo(const FirstPass& c, std::ostream* os) { *os << c.name; }
};

class FirstRecording : public ::testing::TestWithParam<FirstPass> {};

// The recording covers 10000..20000; what played there moves to lane 1 as p-1, the new
// pass goes to lane 2 as p-2, and lane 0 is cut around the new clip.
TEST_P(FirstRecording, CopiesWhatPlayedToALaneAndCutsLaneZero) {
    ProjectState state = takesFixture();
    state.regions = {GetParam().lying};
    const TakeEdit edit = recordTake(state, clip("rec", "rec", 10000, 10000), "p");
    EXPECT_EQ(describe(edit), GetParam().expected);
    expectApplies(state, edit);
}

// A tail's offset grows by what was cut before it. X at 15000 with offset 100 loses the 5000
// frames up to 20000, so its tail starts at offset 5100; no head is left, so X keeps its id. In
// the split case the head keeps the id and the tail becomes p-3. A looped clip may lose its end or
// go entirely, but both cases where a tail would remain after 20000 are refused, and a refusal
// comes without any of the lane copies.
INSTANTIATE_TEST_SUITE_P(
    Positions, FirstRecording,
    ::testing::Values(
        FirstPass{"SplitsAClipAroundIt", clip("X", "x", 0, 30000),
                  "add a p-1 L1 0+30000@0; add a p-2 L2 10000+10000@0; update a X L0 0+10000@0; "
                  "add a rec L0 10000+10000@0; add a p-3 L0 20000+10000@20000"},
        FirstPass{"TailOfAClipBegunInsideKeepsItsId", clip("X", "x", 15000, 15000, 100),
                  "add a p-1 L1 15000+15000@100; add a p-2 L2 10000+10000@0; add a rec L0 10000+10000@0; "
                  "update a X L0 20000+10000@5100"},
        FirstPass{"CoveredClipIsRemoved", clip("X", "x", 12000, 6000),
                  "add a p-1 L1 12000+6000@0; add a p-2 L2 10000+10000@0; remove a X; add a rec L0 10000+10000@0"},
        FirstPass{"ClipEndingInsideIsShortened", clip("X", "x", 0, 15000),
                  "add a p-1 L1 0+15000@0; add a p-2 L2 10000+10000@0; update a X L0 0+10000@0; "
                  "add a rec L0 10000+10000@0"},
        FirstPass{"LoopedClipOverItsEndIsShortened", clip("X", "x", 0, 15000, 0, 0, true),
                  "add a p-1 L1 0+15000@0; add a p-2 L2 10000+10000@0; update a X L0 0+10000@0; "
                  "add a rec L0 10000+10000@0"},
        FirstPass{"LoopedClipCoveredIsRemoved", clip("X", "x", 10000, 10000, 0, 0, true),
                  "add a p-1 L1 10000+10000@0; add a p-2 L2 10000+10000@0; remove a X; add a rec L0 10000+10000@0"},
        FirstPass{"RecordingInsideALoopedClipIsRefused", clip("X", "x", 0, 30000, 0, 0, true),
                  "error: A looped clip is in the way: unloop it first"},
        FirstPass{"RecordingOverALoopedClipsStartIsRefused", clip("X", "x", 15000, 30000, 0, 0, true),
                  "error: A looped clip is in the way: unloop it first"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Takes, LaterPassesDisplaceNothingAndTakeTheNextLane) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 30000)};
    state.midiClips = {midi("p-1", "s", 0, 10, 0, 0)};
    state.midiClips[0].trackId = id("t2");
    const TakeEdit first = recordTake(state, clip("rec", "rec", 10000, 10000), "p");
    // "p-1" is taken by a MIDI clip of another track: ids are unique across kinds.
    EXPECT_EQ(describe(first), "add a p-2 L1 0+30000@0; add a p-3 L2 10000+10000@0; update a X L0 0+10000@0; "
                               "add a rec L0 10000+10000@0; add a p-4 L0 20000+10000@20000");
    // ASSERT, because the second recording is meaningless unless the first one is in the state.
    ASSERT_TRUE(applyCommands(state, first.commands).accepted);

    const TakeEdit second = recordTake(state, clip("rec2", "y", 12000, 4000), "q");
    EXPECT_EQ(describe(second), "add a q-1 L3 12000+4000@0; update a rec L0 10000+2000@0; add a rec2 L0 12000+4000@0; "
                                "add a q-2 L0 16000+4000@6000");
    expectApplies(state, second);
}

// The highest lane number decides, not how many lanes hold clips: a single clip on lane 63 makes
// 64 the next lane, although lower ones are empty.
TEST(Takes, SixtyFourLanesAreTheLimitOnlyWhenALaneIsNeeded) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 30000), clip("old", "y", 0, 100, 0, 63)};
    // X is not on a take lane yet: it would go to 64 and the pass to 65.
    EXPECT_EQ(describe(recordTake(state, clip("rec", "rec", 10000, 10000), "p")),
              "error: This track already has 64 take lanes: flatten some first");
    // Once X's audio is on a lane, nothing is displaced and the pass fits on 64.
    state.regions.push_back(clip("xTake", "x", 0, 30000, 0, 1));
    // The added xTake matches X in asset, start, length and offset, which is what makes X count as
    // already kept.
    const TakeEdit edit = recordTake(state, clip("rec", "rec", 10000, 10000), "p");
    // The first 29 characters are the first command with its separator; the cuts on lane 0 that
    // follow are left to expectApplies.
    EXPECT_EQ(describe(edit).substr(0, 29), "add a p-1 L64 10000+10000@0; ");
    expectApplies(state, edit);
}

// Audio positions are frames and MIDI positions are ticks, so each kind is cut by its own range,
// yet both displaced copies go to lane 1 and both passes to lane 2. One counter runs through the
// edit: p-1 to p-3 for audio, then p-4 to p-6 for MIDI.
TEST(Takes, OnePassOfAudioAndMidiSharesItsLanes) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 30000)};
    state.midiClips = {midi("M", "s", 0, 3000)};
    const TakeEdit edit = recordTakes(state, clip("rec", "rec", 10000, 10000), midi("mrec", "srec", 1000, 1000), "p");
    EXPECT_EQ(describe(edit),
              "add a p-1 L1 0+30000@0; add a p-2 L2 10000+10000@0; update a X L0 0+10000@0; "
              "add a rec L0 10000+10000@0; add a p-3 L0 20000+10000@20000; "
              "add m p-4 L1 0+3000@0; add m p-5 L2 1000+1000@0; update m M L0 0+1000@0; "
              "add m mrec L0 1000+1000@0; add m p-6 L0 2000+1000@2000");
    expectApplies(state, edit);

    MidiClip elsewhere = midi("mrec", "srec", 1000, 1000);
    // Both recordings must name the same track, as the lanes they share belong to one track.
    elsewhere.trackId = id("t2");
    EXPECT_EQ(describe(recordTakes(state, clip("rec", "rec", 10000, 10000), elsewhere, "p")),
              "error: One pass records onto one track");
}

TEST(Takes, MidiRecordingFollowsTheSameRules) {
    ProjectState state = takesFixture();
    state.midiClips = {midi("M", "s", 0, 5000)};
    const TakeEdit edit = recordMidiTake(state, midi("mrec", "srec", 1000, 1000), "mrec-take");
    EXPECT_EQ(describe(edit), "add m mrec-take-1 L1 0+5000@0; add m mrec-take-2 L2 1000+1000@0; "
                              "update m M L0 0+1000@0; add m mrec L0 1000+1000@0; add m mrec-take-3 L0 2000+3000@2000");
    expectApplies(state, edit);
}

// The numbers after the lane are the audio range in frames and then the MIDI range in ticks; 0, 0
// leaves MIDI out. New ids are built from the prefix, "a" for audio or "n" for MIDI, the step and
// a counter within the step.
TEST(Takes, CompingAdjacentStretchesJoinsThemIntoOneClip) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 30000), clip("T", "y", 0, 30000, 0, 1)};
    const TakeEdit first = compLane(state, id("t1"), 1, 0, 10000, 0, 0, "comp-1");
    EXPECT_EQ(describe(first), "add a comp-1-a-1-1 L0 0+10000@0; update a X L0 10000+20000@10000");
    ASSERT_TRUE(applyCommands(state, first.commands).accepted);

    // The new piece starts at 10000 and reads asset y from 10000, just where the first piece stops
    // on both counts, so the two can become one clip of 20000 frames.
    const TakeEdit second = compLane(state, id("t1"), 1, 10000, 20000, 0, 0, "comp-2");
    // The second piece joins the first, which keeps its id.
    EXPECT_EQ(describe(second), "update a comp-1-a-1-1 L0 0+20000@0; update a X L0 20000+10000@20000");
    ASSERT_TRUE(applyCommands(state, second.commands).accepted);
    // X, the take T and the joined clip: comping leaves the take on its lane and adds no second
    // piece.
    EXPECT_EQ(state.regions.size(), 3u);
}

TEST(Takes, CompWithAnEndOfAllOnesTakesEachTakeToItsEnd) {
    ProjectState state = takesFixture();
    state.regions = {clip("T1", "y", 5000, 20000, 700, 2), clip("T2", "x", 40000, 1000, 0, 2)};
    // T1 covers 5000..25000, so from 10000 on it gives 15000 frames at offset 700 + 5000 = 5700.
    // T2 lies wholly inside the range and is copied in full.
    const TakeEdit edit = compLane(state, id("t1"), 2, 10000, kAllOnes, 0, 0, "c");
    // The second piece splits nothing, so each step's own counter starts at 1 again.
    EXPECT_EQ(describe(edit), "add a c-a-1-1 L0 10000+15000@5700; add a c-a-2-1 L0 40000+1000@0");
    expectApplies(state, edit);
}

// Finding no audio take on the lane is not a refusal as long as the MIDI range finds one. X then
// stays uncut on lane 0, although the audio range covers it.
TEST(Takes, CompOfALaneWithOnlyMidiTakesGivesTheMidiCommands) {
    ProjectState state = takesFixture();
    state.regions = {clip("X", "x", 0, 30000)};
    state.midiClips = {midi("MT", "s", 0, 4000, 0, 1)};
    const TakeEdit edit = compLane(state, id("t1"), 1, 0, 30000, 1000, 2000, "c");
    EXPECT_EQ(describe(edit), "add m c-n-1-1 L0 1000+1000@1000");
    expectApplies(state, edit);
}

TEST(Takes, CompRefusals) {
    ProjectState state = takesFixture();
    state.regions = {clip("T", "y", 0, 30000, 0, 1), clip("L", "y", 0, 30000, 0, 2, true),
                     clip("X", "x", 0, 30000, 0, 3, true)};
    state.midiClips = {midi("MT", "s", 0, 4000, 0, 1)};
    EXPECT_EQ(describe(compLane(state, id("t1"), 0, 0, 100, 0, 100, "c")), "error: Lane 0 is what plays, not a take");
    // T ends at frame 30000 and MT at tick 4000, exactly where the two ranges start. Touching is
    // not overlapping, so neither kind yields a piece.
    EXPECT_EQ(describe(compLane(state, id("t1"), 1, 30000, 40000, 4000, 5000, "c")), "error: No take there");
    EXPECT_EQ(describe(compLane(state, id("t1"), 4, 0, 100, 0, 100, "c")), "error: No take there");
    EXPECT_EQ(describe(compLane(state, id("t1"), 2, 0, 100, 0, 100, "c")), "error: A looped take can't be comped");
    // The audio step's refusal wins over MIDI commands.
    state.midiClips.push_back(midi("MT2", "s", 0, 4000, 0, 2));
    EXPECT_EQ(describe(compLane(state, id("t1"), 2, 0, 100, 0, 100, "c")), "error: A looped take can't be comped");
}

// Comping 0..10000 has to cut the head off X, which puts an update of X among the commands. The
// refusal reaches the caller as an error of the comp itself.
TEST(Takes, CompThatTheCommandsRefuseIsReported) {
    ProjectState state = takesFixture();
    // The lane-0 clip plays an asset that no longer exists: updating it is refused.
    state.regions = {clip("X", "gone", 0, 30000), clip("T", "y", 0, 30000, 0, 1)};
    EXPECT_EQ(describe(compLane(state, id("t1"), 1, 0, 10000, 0, 0, "c")), "error: The comp could not be applied");
}

TEST(Takes, FlattenRemovesAudioTakesThenMidiTakesAndKeepsLaneZero) {
    ProjectState state = takesFixture();
    state.regions = {clip("A2", "x", 0, 10, 0, 2), clip("A0", "x", 0, 10), clip("A1", "x", 0, 10, 0, 1)};
    state.midiClips = {midi("M1", "s", 0, 10, 0, 1), midi("M0", "s", 0, 10)};
    AudioRegion other = clip("B1", "x", 0, 10, 0, 1);
    other.trackId = id("t2");
    state.regions.push_back(other);
    const TakeEdit edit = flattenTakes(state, id("t1"));
    // Removals follow the order of the region list, not the lane numbers, so A2 goes before A1. B1
    // is on a take lane as well, but of track t2, and stays.
    EXPECT_EQ(describe(edit), "remove a A2; remove a A1; remove m M1");
    expectApplies(state, edit);
    state.regions = {clip("A0", "x", 0, 10)};
    state.midiClips.clear();
    // With only a lane 0 clip left the result is an error, not an edit without commands.
    EXPECT_EQ(describe(flattenTakes(state, id("t1"))), "error: This track has no takes");
}
