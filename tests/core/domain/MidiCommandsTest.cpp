/*
 * Runs the commands for MIDI notes, controller lanes, sources and clips, and compares the message
 * each one returns; an empty message means acceptance. The MidiCommands fixture gives each test a
 * fresh state with one source of 120 ticks, and most limits in the tables follow from that length.
 * Table tests change one field of an otherwise valid value, or two where the order of the checks
 * matters. The remaining tests send several commands in a row to show what is kept, replaced or
 * dropped, and that an earlier copy of the state is not altered by later edits.
 */
#include "core/domain/CommandHandlers.h"
#include "core/domain/MidiChecks.h"
#include "tests/core/domain/ContentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

using namespace quorl::domain;
using quorl::domain::detail::handle;
using quorl::domain::testing::id;
using quorl::domain::testing::kNaN;

namespace {

// Channel, pitch, velocity and mute keep MidiNote's defaults, which the accepted cases need to be
// valid. Two notes made here therefore share a pitch unless a test changes it.
MidiNote note(std::string_view noteId, std::uint64_t start = 0, std::uint64_t length = 10) {
    MidiNote n;
    n.id = id(noteId);
    n.start = start;
    n.length = length;
    return n;
}

Track track(std::string_view trackId, std::uint8_t kind) {
    Track t;
    t.id = id(trackId);
    t.name = std::string(trackId);
    t.kind = kind;
    return t;
}

ControllerLane lane(std::uint16_t controller, std::vector<ControllerPoint> points) {
    return ControllerLane{controller, std::move(points)};
}

// Keeps the stored order, so a comparison with the result checks the sorting of the lanes as well
// as which ones exist.
std::vector<std::uint16_t> laneNumbers(const MidiSource& source) {
    std::vector<std::uint16_t> numbers;
    for (const ControllerLane& l : source.controllers) numbers.push_back(l.controller);
    return numbers;
}

// A track, a bus and one empty source "s" of 120 ticks.
class MidiCommands : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so notes and lanes added in one test are not
    // seen by the next. The 120 ticks are what the limits in the tables are worked out from.
    void SetUp() override {
        state.tracks.push_back(track("t", kTrackKindTrack));
        state.tracks.push_back(track("bus", kTrackKindBus));
        state.midiSources.push_back(MidiSource{id("s"), 120, {}, {}});
    }
    // Refers to the first source, "s". Tests that need another source append it, so this stays
    // right, but the reference must be fetched again after the list has grown.
    MidiSource& source() { return state.midiSources.front(); }
    // By default the clip covers the whole source, from 0 to 120. The members not named here,
    // among them startTicks, looped and takeLane, keep MidiClip's defaults.
    MidiClip clip(std::string_view clipId, std::uint64_t offset = 0, std::uint64_t length = 120) {
        return MidiClip{.id = id(clipId), .trackId = id("t"), .sourceId = id("s"), .offsetTicks = offset,
                        .lengthTicks = length};
    }
    ProjectState state;
};

// ---- notes --------------------------------------------------------------------------

struct NoteCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and made of
    // letters, digits and underscores.
    std::string_view name;
    MidiNote note;
    std::string_view message; // empty: accepted
};

// The note runs from 0 to 10, so a slide point at tick 10 sits exactly at its end and one at 500
// lies far beyond it.
MidiNote withBend(std::vector<PitchPoint> bend) {
    MidiNote n = note("n", 0, 10);
    n.bend = std::move(bend);
    return n;
}

// Takes the note by value and hands back the altered copy, which lets a table row break one field
// inside an expression.
MidiNote changed(MidiNote n, auto change) {
    change(n);
    return n;
}

// WithParamInterface adds GetParam() to a fixture that already derives from Test. TestWithParam
// would bring in a second Test base.
class NoteRules : public MidiCommands, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteRules, AddMidiNoteChecksEachRuleInOrder) {
    const NoteCase& c = GetParam();
    EXPECT_EQ(handle(state, AddMidiNote{id("s"), c.note}), c.message);
    // The source starts without notes, so a refused note must leave the list empty.
    EXPECT_EQ(source().notes.notes().size(), c.message.empty() ? 1u : 0u);
}

// A note may end exactly at the source's length: 100 + 20 = 120 passes and 100 + 21 = 121 fails.
// Slide points may share a tick, as the two at 0 do, but may not go back, and they are not limited
// by the note's length. In first_bad_point_decides the second point is both out of order and has a
// curve of 2, and the curve is what gets reported.
INSTANTIATE_TEST_SUITE_P(
    Table, NoteRules,
    ::testing::Values(
        NoteCase{"fits_to_the_end", note("n", 100, 20), ""},
        NoteCase{"one_past_the_end", note("n", 100, 21), "MIDI note range is outside its source"},
        NoteCase{"zero_length", note("n", 0, 0), "MIDI note range is outside its source"},
        NoteCase{"starts_at_the_end", note("n", 120, 1), "MIDI note range is outside its source"},
        // start + length would wrap around in unsigned arithmetic
        NoteCase{"wrapping_length", note("n", 100, std::numeric_limits<std::uint64_t>::max()),
                 "MIDI note range is outside its source"},
        NoteCase{"channel_16", changed(note("n"), [](MidiNote& n) { n.channel = 16; }),
                 "MIDI note channel must be between 0 and 15"},
        NoteCase{"pitch_128", changed(note("n"), [](MidiNote& n) { n.pitch = 128; }),
                 "MIDI note pitch must be between 0 and 127"},
        NoteCase{"velocity_0", changed(note("n"), [](MidiNote& n) { n.velocity = 0; }),
                 "MIDI note velocity must be between 1 and 127"},
        NoteCase{"velocity_128", changed(note("n"), [](MidiNote& n) { n.velocity = 128; }),
                 "MIDI note velocity must be between 1 and 127"},
        // channel is checked before the range
        NoteCase{"channel_before_range", changed(note("n", 0, 0), [](MidiNote& n) { n.channel = 20; }),
                 "MIDI note channel must be between 0 and 15"},
        NoteCase{"slide_points_0_0_10", withBend({{0, 1, 0}, {0, 2, 0}, {10, 0, 0}}), ""},
        NoteCase{"slide_past_the_note", withBend({{500, 48, -1}}), ""},
        NoteCase{"slide_out_of_order", withBend({{10, 1, 0}, {0, 1, 0}}),
                 "A note's slide points must be in time order"},
        NoteCase{"slide_49", withBend({{0, -48.5, 0}}), "A slide goes at most 48 semitones"},
        NoteCase{"slide_nan", withBend({{0, kNaN, 0}}), "A slide goes at most 48 semitones"},
        NoteCase{"slide_curve_1_5", withBend({{0, 1, 1.5}}), "A slide's curve is out of range"},
        NoteCase{"slide_curve_nan", withBend({{0, 1, kNaN}}), "A slide's curve is out of range"},
        // semitones, then curve, then order, point by point
        NoteCase{"first_bad_point_decides", withBend({{10, 1, 0}, {0, 1, 2}}), "A slide's curve is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiCommands, NoteEditsCopyAListThatASnapshotShares) {
    ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("a", 0)}), "");
    ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("b", 10)}), "");
    ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("c", 20)}), "");
    // Copied after the three notes are in place and before the edits, so both states may share one
    // note list at this point. The edits below have to leave this copy as it is.
    const ProjectState snapshot = state;

    MidiNote moved = note("b", 50, 5);
    moved.muted = true;
    ASSERT_EQ(handle(state, UpdateMidiNote{id("s"), moved}), "");
    ASSERT_EQ(handle(state, RemoveMidiNote{id("s"), id("a")}), "");

    // Fetched only after the last edit, because an edit may give the source a different list from
    // the one a reference taken earlier points to.
    const auto& notes = source().notes.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], moved); // updated in place, order kept after the removal
    EXPECT_EQ(notes[1].id, id("c"));
    const auto& before = snapshot.midiSources.front().notes.notes();
    // The snapshot still has a, b and c, with b at tick 10 and not muted, although the live state
    // has moved b to 50 and lost a.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1], note("b", 10));
}

// Note lookups start where the last one ended; edits in any order, and in another source in
// between, still find the right note.
TEST_F(MidiCommands, NoteEditsFindTheirNoteInAnyOrder) {
    // This source gets a note that is also called "n4", but at position 0, where "s" has its own
    // at position 4. A place remembered from one source is therefore wrong in the other.
    state.midiSources.push_back(MidiSource{id("other"), 120, {}, {}});
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("n" + std::to_string(i), std::uint64_t(i) * 10)}), "");
    ASSERT_EQ(handle(state, AddMidiNote{id("other"), note("n4", 100)}), "");
    // The order mixes a forward run (1, 2, 3), a skip (5), a step back to the start (0) and a jump
    // to a note passed over earlier (4). Between these, the note in the other source is updated
    // each time. Each update changes the length from 10 to 3, so a note that was missed would show
    // in the final comparison.
    for (int i : {1, 2, 3, 5, 0, 4}) {
        ASSERT_EQ(handle(state, UpdateMidiNote{id("s"), note("n" + std::to_string(i), std::uint64_t(i) * 10, 3)}), "");
        ASSERT_EQ(handle(state, UpdateMidiNote{id("other"), note("n4", 100, 2)}), "");
    }
    ASSERT_EQ(handle(state, RemoveMidiNote{id("s"), id("n5")}), "");
    ASSERT_EQ(handle(state, RemoveMidiNote{id("s"), id("n0")}), "");
    // With n5 and n0 gone, four notes are left. A lookup for a removed note has to go through the
    // list and end with a refusal.
    EXPECT_EQ(handle(state, UpdateMidiNote{id("s"), note("n5")}), "MIDI note does not exist");
    std::vector<MidiNote> expected;
    for (int i : {1, 2, 3, 4}) expected.push_back(note("n" + std::to_string(i), std::uint64_t(i) * 10, 3));
    EXPECT_EQ(source().notes.notes(), expected);
    EXPECT_EQ(state.midiSources.back().notes.notes(), std::vector<MidiNote>{note("n4", 100, 2)});
}

// The refusals follow one accepted note, and the last line checks that none of them changed it.
// Most of the notes sent are valid in themselves, so the message comes from the missing or
// repeated ID; the exception is the update to 115 + 6 = 121, one tick past the source's end.
TEST_F(MidiCommands, NoteCommandsRefuseMissingSourcesNotesAndDuplicates) {
    ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("a")}), "");
    EXPECT_EQ(handle(state, AddMidiNote{id("x"), note("b")}), "MIDI source does not exist");
    // The start differs from the stored note's, so it is the ID alone that makes this a duplicate.
    EXPECT_EQ(handle(state, AddMidiNote{id("s"), note("a", 5)}), "MIDI note ID already exists in source");
    EXPECT_EQ(handle(state, UpdateMidiNote{id("x"), note("a")}), "MIDI source does not exist");
    EXPECT_EQ(handle(state, UpdateMidiNote{id("s"), note("b")}), "MIDI note does not exist");
    EXPECT_EQ(handle(state, UpdateMidiNote{id("s"), note("a", 115, 6)}), "MIDI note range is outside its source");
    EXPECT_EQ(handle(state, RemoveMidiNote{id("x"), id("a")}), "MIDI source does not exist");
    EXPECT_EQ(handle(state, RemoveMidiNote{id("s"), id("b")}), "MIDI note does not exist");
    EXPECT_EQ(source().notes.notes(), std::vector<MidiNote>{note("a")});
}

// Note a covers 0 to 50 and b covers 10 to 60 at the same default pitch and channel, so they
// overlap from 10 to 50.
TEST_F(MidiCommands, OverlappingNotesOfOnePitchAreAccepted) {
    EXPECT_EQ(handle(state, AddMidiNote{id("s"), note("a", 0, 50)}), "");
    EXPECT_EQ(handle(state, AddMidiNote{id("s"), note("b", 10, 50)}), "");
}

// ---- controller lanes ---------------------------------------------------------------

struct ControllerLaneCase {
    std::string_view name;
    ControllerLane lane;
    std::string_view message;
};

class ControllerRules : public MidiCommands, public ::testing::WithParamInterface<ControllerLaneCase> {};

TEST_P(ControllerRules, SetMidiControllerChecksTheLane) {
    const ControllerLaneCase& c = GetParam();
    // Only the message is compared here; what a lane does to the stored list is covered by the
    // test after the table.
    EXPECT_EQ(handle(state, SetMidiController{id("s"), c.lane}), c.message);
}

// Lane number 128 takes values up to 16383, while 129 and 7 already refuse 128. Number 130 is
// refused even without points, so the number is checked before an empty lane is treated as a
// request to clear. A point's tick must be below the source's length, so 120 is outside a source
// of 120 ticks. Two points on one tick make a jump, as at tick 5 in jump_5_5, and a third on the
// same tick is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ControllerRules,
    ::testing::Values(
        ControllerLaneCase{"bend_16383", lane(128, {{0, 16383, 0}}), ""},
        ControllerLaneCase{"bend_16384", lane(128, {{0, 16384, 0}}), "A controller value is out of range"},
        ControllerLaneCase{"pressure_128", lane(129, {{0, 128, 0}}), "A controller value is out of range"},
        ControllerLaneCase{"cc_128", lane(7, {{0, 128, 0}}), "A controller value is out of range"},
        ControllerLaneCase{"number_130", lane(130, {{0, 0, 0}}), "That isn't a MIDI controller"},
        ControllerLaneCase{"number_130_empty", lane(130, {}), "That isn't a MIDI controller"},
        ControllerLaneCase{"curve_nan", lane(7, {{0, 1, kNaN}}), "A controller curve is out of range"},
        ControllerLaneCase{"curve_minus_1", lane(7, {{0, 1, -1}}), ""},
        ControllerLaneCase{"point_at_length", lane(7, {{120, 1, 0}}), "A controller point is outside its source"},
        ControllerLaneCase{"out_of_order", lane(7, {{5, 1, 0}, {4, 1, 0}}), "Controller points must be in time order"},
        ControllerLaneCase{"jump_5_5", lane(7, {{5, 1, 0}, {5, 9, 0}, {6, 1, 0}}), ""},
        ControllerLaneCase{"three_at_5", lane(7, {{5, 1, 0}, {5, 2, 0}, {5, 3, 0}}), "A tick holds at most two controller points"},
        // value, curve, tick, order: per point
        ControllerLaneCase{"value_before_tick", lane(7, {{500, 200, 0}}), "A controller value is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiCommands, SetMidiControllerKeepsLanesAscendingAndEmptyLaneClears) {
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(64, {{0, 127, 0}})}), "");
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(1, {{0, 5, 0}})}), "");
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(7, {{0, 100, 0}})}), "");
    // The lanes were sent as 64, 1, 7, so ascending order here means each one was inserted at its
    // place.
    EXPECT_EQ(laneNumbers(source()), (std::vector<std::uint16_t>{1, 7, 64}));

    // Setting a lane again replaces all of its points: the one at tick 0 is gone and nothing is
    // merged.
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(7, {{3, 50, 0}})}), "");
    EXPECT_EQ(source().controllers[1], lane(7, {{3, 50, 0}}));

    EXPECT_EQ(handle(state, SetMidiController{id("s"), lane(7, {})}), "");
    EXPECT_EQ(laneNumbers(source()), (std::vector<std::uint16_t>{1, 64}));
    // Clearing a lane that isn't there succeeds and changes nothing, but the source must still
    // exist, as the last line shows.
    EXPECT_EQ(handle(state, SetMidiController{id("s"), lane(10, {})}), "");
    EXPECT_EQ(laneNumbers(source()), (std::vector<std::uint16_t>{1, 64}));
    EXPECT_EQ(handle(state, SetMidiController{id("x"), lane(10, {})}), "MIDI source does not exist");
}

// ---- sources ------------------------------------------------------------------------

struct SourceCase {
    std::string_view name;
    MidiSource source;
    std::string_view message;
};

// Builds a source without going through any handler, so that it can hold duplicate notes or
// misplaced lanes for AddMidiSource to find.
MidiSource sourceWith(std::string_view sourceId, std::uint64_t length, std::vector<MidiNote> notes,
                      std::vector<ControllerLane> lanes = {}) {
    MidiSource s{id(sourceId), length, {}, std::move(lanes)};
    // Writes go through edit(), whereas the checks in the tests read with notes().
    s.notes.edit().notes = std::move(notes);
    return s;
}

class SourceRules : public MidiCommands, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceRules, AddMidiSourceChecksInOrder) {
    const SourceCase& c = GetParam();
    EXPECT_EQ(handle(state, AddMidiSource{c.source}), c.message);
    // The fixture's own source "s" counts as one, so acceptance gives two.
    EXPECT_EQ(state.midiSources.size(), c.message.empty() ? 2u : 1u);
}

// Several rows break two rules to fix the order of the checks. The source "s" with length 0 is
// reported for its length, not its ID. Lane 200 without points is reported as empty, not as an
// unknown controller, and the empty lane 0 after lane 1 is reported as empty, not as out of order.
// Lane numbers must strictly rise, so two lanes for controller 7 get the same message as a
// descending pair.
INSTANTIATE_TEST_SUITE_P(
    Table, SourceRules,
    ::testing::Values(
        SourceCase{"valid", sourceWith("new", 960, {note("a"), note("b")}, {lane(1, {{0, 1, 0}}), lane(128, {{0, 8192, 0}})}), ""},
        SourceCase{"length_before_duplicate_id", sourceWith("s", 0, {}), "MIDI source length must be positive"},
        SourceCase{"duplicate_id", sourceWith("s", 10, {}), "MIDI source ID already exists"},
        SourceCase{"duplicate_note", sourceWith("new", 960, {note("a"), note("a")}), "MIDI note ID already exists in source"},
        // each note is validated before its id is compared with the earlier ones
        SourceCase{"note_checked_before_its_id",
                   sourceWith("new", 960, {note("a"), changed(note("a"), [](MidiNote& n) { n.velocity = 0; })}),
                   "MIDI note velocity must be between 1 and 127"},
        SourceCase{"note_outside", sourceWith("new", 5, {note("a", 0, 6)}), "MIDI note range is outside its source"},
        SourceCase{"first_lane_empty", sourceWith("new", 960, {}, {lane(200, {})}), "A controller lane has no points"},
        SourceCase{"later_lane_empty", sourceWith("new", 960, {}, {lane(1, {{0, 1, 0}}), lane(0, {})}), "A controller lane has no points"},
        SourceCase{"lanes_descending", sourceWith("new", 960, {}, {lane(7, {{0, 1, 0}}), lane(1, {{0, 1, 0}})}),
                   "Controller lanes must be in order, one per controller"},
        SourceCase{"lane_twice", sourceWith("new", 960, {}, {lane(7, {{0, 1, 0}}), lane(7, {{0, 1, 0}})}),
                   "Controller lanes must be in order, one per controller"},
        SourceCase{"lane_point_outside", sourceWith("new", 960, {}, {lane(7, {{960, 1, 0}})}),
                   "A controller point is outside its source"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MidiCommands, ResizeRefusesCuttingANoteButDropsControllerPointsPastTheEnd) {
    ASSERT_EQ(handle(state, AddMidiNote{id("s"), note("a", 50, 20)}), "");
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(1, {{0, 1, 0}, {80, 2, 0}, {90, 3, 0}})}), "");
    ASSERT_EQ(handle(state, SetMidiController{id("s"), lane(7, {{100, 1, 0}})}), "");

    // The note covers 50 to 70, so a length of 69 would cut it by one tick. The refusal must leave
    // the length and both lanes as they were, including points that the shorter length would have
    // dropped.
    EXPECT_EQ(handle(state, ResizeMidiSource{id("s"), 69}), "MIDI note range is outside its source");
    EXPECT_EQ(source().lengthTicks, 120u);
    EXPECT_EQ(source().controllers.size(), 2u);

    ASSERT_EQ(handle(state, ResizeMidiSource{id("s"), 90}), "");
    EXPECT_EQ(source().lengthTicks, 90u);
    ASSERT_EQ(source().controllers.size(), 1u);
    // At length 90 the last valid tick is 89, so the point at 90 goes along with later ones. Lane
    // 7 had only a point at 100 and disappears entirely, because a stored lane may not be empty.
    EXPECT_EQ(source().controllers[0], lane(1, {{0, 1, 0}, {80, 2, 0}}));
}

TEST_F(MidiCommands, ResizeChecksUnloopedClipsOnly) {
    MidiClip looped = clip("loop", 10, 100);
    looped.looped = true;
    ASSERT_EQ(handle(state, AddMidiClip{looped}), "");
    // The looped clip plays 100 ticks from offset 10, which is far more than 20 ticks hold, but a
    // loop starts over and so does not prevent the resize.
    EXPECT_EQ(handle(state, ResizeMidiSource{id("s"), 20}), "");
    ASSERT_EQ(handle(state, AddMidiClip{clip("plain", 0, 20)}), "");
    // The plain clip needs ticks 0 to 20, so 20 was just enough and 19 is refused. The length
    // stays at 20 afterwards.
    EXPECT_EQ(handle(state, ResizeMidiSource{id("s"), 19}), "MIDI source is shorter than a clip that plays it");
    EXPECT_EQ(source().lengthTicks, 20u);
    EXPECT_EQ(handle(state, ResizeMidiSource{id("x"), 19}), "MIDI source does not exist");
    EXPECT_EQ(handle(state, ResizeMidiSource{id("s"), 0}), "MIDI source length must be positive");
}

// ---- clips --------------------------------------------------------------------------

struct ClipCase {
    std::string_view name;
    MidiClip clip;
    std::string_view message;
};

// Offset is left at its default and the length is the source's full 120, so moving the offset by 1
// already takes the clip past the end.
MidiClip baseClip() {
    return MidiClip{.id = id("c"), .trackId = id("t"), .sourceId = id("s"), .lengthTicks = 120};
}

// Starts from a valid clip each time, so a row's message comes from the fields it changes.
MidiClip changedClip(auto change) {
    MidiClip c = baseClip();
    change(c);
    return c;
}

class ClipRules : public MidiCommands, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipRules, AddAndUpdateCheckTheClip) {
    const ClipCase& c = GetParam();
    EXPECT_EQ(handle(state, AddMidiClip{c.clip}), c.message);
    // The same rules hold for rewriting an existing clip.
    ProjectState other = state;
    // Replaces whatever the add above left in the copied state with one valid clip "c". Each row
    // keeps that ID and the source "s", so the update finds its clip and gets as far as the rules
    // under test.
    other.midiClips = {baseClip()};
    EXPECT_EQ(handle(other, UpdateMidiClip{c.clip}), c.message);
}

// Without looping, offset + length may reach 120 and no more. With looping, only the offset is
// held to the source: 119 passes with a length of 5000, and 120 fails even with a length of 1. The
// take lane may be 64 but not 65.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipRules,
    ::testing::Values(
        ClipCase{"whole_source", baseClip(), ""},
        ClipCase{"take_lane_64", changedClip([](MidiClip& c) { c.takeLane = 64; }), ""},
        ClipCase{"take_lane_65", changedClip([](MidiClip& c) { c.takeLane = 65; }), "A track has at most 64 take lanes"},
        ClipCase{"missing_track", changedClip([](MidiClip& c) { c.trackId = id("x"); }), "MIDI clip track does not exist"},
        ClipCase{"on_a_bus", changedClip([](MidiClip& c) { c.trackId = id("bus"); }), "Buses hold no clips"},
        ClipCase{"zero_length", changedClip([](MidiClip& c) { c.lengthTicks = 0; }), "MIDI clip range is invalid"},
        ClipCase{"past_the_end", changedClip([](MidiClip& c) { c.offsetTicks = 1; }), "MIDI clip range is invalid"},
        ClipCase{"looped_past_the_end", changedClip([](MidiClip& c) { c.offsetTicks = 119; c.lengthTicks = 5000; c.looped = true; }), ""},
        ClipCase{"looped_offset_at_the_end", changedClip([](MidiClip& c) { c.offsetTicks = 120; c.lengthTicks = 1; c.looped = true; }),
                 "MIDI clip range is invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers rules about which clip and which source a command names, which the table can't show
// because its rows share one clip ID and one source. Clips a and b occupy the same ticks on one
// track, and both are accepted.
TEST_F(MidiCommands, ClipIdentityRules) {
    state.midiSources.push_back(MidiSource{id("s2"), 120, {}, {}});
    ASSERT_EQ(handle(state, AddMidiClip{clip("a")}), "");
    ASSERT_EQ(handle(state, AddMidiClip{clip("b")}), "");
    EXPECT_EQ(handle(state, AddMidiClip{clip("a")}), "MIDI clip ID already exists");
    EXPECT_EQ(handle(state, AddMidiClip{MidiClip{.id = id("c"), .trackId = id("t"), .sourceId = id("x"), .lengthTicks = 1}}),
              "MIDI clip source does not exist");

    // The new source exists and has the same length, so the refusal comes from changing the source
    // at all and not from a bad reference or range.
    MidiClip otherSource = clip("a");
    otherSource.sourceId = id("s2");
    EXPECT_EQ(handle(state, UpdateMidiClip{otherSource}), "MIDI clip source cannot be replaced");
    EXPECT_EQ(handle(state, UpdateMidiClip{clip("x")}), "MIDI clip does not exist");

    MidiClip moved = clip("a", 10, 20);
    moved.startTicks = 960;
    moved.takeLane = 3;
    ASSERT_EQ(handle(state, UpdateMidiClip{moved}), "");
    // The update rewrites the clip at its place in the list, with start, offset, length and take
    // lane all taken from the new value.
    EXPECT_EQ(state.midiClips[0], moved);

    ASSERT_EQ(handle(state, RemoveMidiClip{id("a")}), "");
    ASSERT_EQ(handle(state, RemoveMidiClip{id("b")}), "");
    EXPECT_TRUE(state.midiClips.empty());
    EXPECT_EQ(state.midiSources.size(), 2u); // removing its last clip leaves the source
    EXPECT_EQ(handle(state, RemoveMidiClip{id("a")}), "MIDI clip does not exist");
}

} // namespace
