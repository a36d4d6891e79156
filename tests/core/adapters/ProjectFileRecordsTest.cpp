/*
 * Project text written by hand, one tab-separated record per line, is decoded through
 * ProjectFile::decode, and the resulting ok flag, message, revision and state are compared with
 * exact expectations. Nearly all cases go through read(), which puts the header and a revision
 * line in front of the records, so a case spells out just the records it is about. Cases that
 * expect success assert ok before they index into the state, while refusals are told apart by
 * their message text. Several refusals also check that the returned state is fresh, so nothing
 * built by earlier records leaks out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "tests/core/adapters/ProjectTextFixtures.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLoadResult;
using quorl::adapters::testing::everyRecordProject;
using quorl::adapters::testing::isFreshState;
using quorl::application::ProjectSnapshot;

namespace {

// The records must bring their own line ends. Revision 5 is written into the text on purpose: a
// refused read reports 0, which could not be told from the text's own value if that were 0 too.
ProjectLoadResult read(std::string_view records, std::string_view version = "10") {
    return ProjectFile::decode("QUORL_PROJECT\t" + std::string(version) + "\nrevision\t5\n" + std::string(records));
}

// Two tracks and a bus, as later records expect them.
constexpr std::string_view kTracks =
    "track\tt1\tDrums\t0\t0\t1\t0\t0\n"
    "track\tt2\tKeys\t0\t0\t1\t0\t0\n"
    "track\tb1\tBus\t0\t0\t3\t0\t0\n";

// Two string_views cannot be joined with +, so both are copied into strings first.
std::string with(std::string_view prefix, std::string_view rest) { return std::string(prefix) + std::string(rest); }

} // namespace

// Song metadata is read back in its own tests below.
TEST(ProjectFileRecords, ReadsBackEveryEntityOfAFullProject) {
    ProjectState original = everyRecordProject();
    // With the metadata cleared, the last comparison checks that a project without any decodes to
    // none.
    original.metadata = {};
    // Revision 9 differs from the 5 that read() writes, and it has to survive both encode and
    // decode.
    const auto result = ProjectFile::decode(ProjectFile::encode(ProjectSnapshot{9, original}, nullptr));
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Project decoded");
    EXPECT_EQ(result.revision, 9u);
    // Compared member by member, so a failure names the part that was lost. A new kind of entity
    // in ProjectState needs its own line here to be covered.
    const ProjectState& s = result.state;
    EXPECT_EQ(s.clock, original.clock);
    EXPECT_EQ(s.masterGainDB, original.masterGainDB);
    EXPECT_EQ(s.tracks, original.tracks);
    EXPECT_EQ(s.assets, original.assets);
    EXPECT_EQ(s.regions, original.regions);
    EXPECT_EQ(s.midiSources, original.midiSources);
    EXPECT_EQ(s.midiClips, original.midiClips);
    EXPECT_EQ(s.processors, original.processors);
    EXPECT_EQ(s.automation, original.automation);
    EXPECT_EQ(s.sends, original.sends);
    EXPECT_EQ(s.macros, original.macros);
    EXPECT_EQ(s.metadata, original.metadata);
}

// A failure after records that were applied must not hand back what they built.
TEST(ProjectFileRecords, FailureLateInTheTextReturnsAFreshState) {
    // The tracks and the -3 master gain are valid and come first, so there is something to discard
    // when the send to "nowhere", an id no record declares, is refused.
    const auto result = read(with(kTracks, "master\t-3\nsend\ts1\tt1\tnowhere\t0\t0\n"));
    QUORL_SKIP_IF_PENDING(result);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Sends go to a track or a bus");
    // The text says revision 5, so 0 shows that a failed read does not pass on the revision line
    // it had already met.
    EXPECT_EQ(result.revision, 0u);
    EXPECT_TRUE(isFreshState(result.state));
}

TEST(ProjectFileRecords, OlderTrackLinesImplyInputsFromTheirKind) {
    // A version 1 line stops after gain and mute. With no kind given, the track is expected to
    // take audio (audioInput 1) and no notes.
    auto result = read("track\tt1\tOld\t-3\t1\n", "1");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.state.tracks.size(), 1u);
    const Track& old = result.state.tracks[0];
    EXPECT_EQ(old.kind, kTrackKindTrack);
    EXPECT_EQ(old.audioInput, 1);
    EXPECT_FALSE(old.notesInput);
    EXPECT_TRUE(old.muted);
    EXPECT_EQ(old.gainDB, -3.0);
    EXPECT_EQ(old.pan, 0.0);
    EXPECT_FALSE(old.soloed);

    // `old` refers into the result that is overwritten here, so it must not be used from this
    // point on. The new line has kind 2, which is not kept as a kind: the track reads as
    // kTrackKindTrack with audioInput 0 and notesInput set.
    result = read("track\tt1\tPiano\t0\t0\t2\n", "5");
    ASSERT_TRUE(result.ok) << result.message;
    const Track& instrument = result.state.tracks[0];
    EXPECT_EQ(instrument.kind, kTrackKindTrack);
    EXPECT_EQ(instrument.audioInput, 0);
    EXPECT_TRUE(instrument.notesInput);
}

namespace {

// One track line of some format version and what it reads as.
struct TrackLineCase {
    // The rows of the table fill these members by position, so their order matters. The defaults
    // describe a plain track, which lets a row stop after the last value that differs.
    std::string_view version;
    std::string_view line;
    std::string_view message; // empty: read; else the read's message
    double gainDB = 0.0;
    bool muted = false;
    std::uint8_t kind = kTrackKindTrack;
    double pan = 0.0;
    bool soloed = false;
};

} // namespace

// Each format's track line has the fields of its version, and only those: the ones a version
// lacks are read as a fresh track holds them, and a count that no version wrote is refused.
TEST(ProjectFileRecords, TrackLinesOfEachFormatReadAsTheyWere) {
    // The two messages separate two faults. A field count that the version does not take is
    // "unknown"; a count that fits but holds a value that cannot be read, such as gain "loud" or
    // kind 4, is "malformed".
    constexpr std::string_view unknown = "Project contains an unknown or malformed record";
    constexpr std::string_view malformed = "Track record contains malformed data";
    // Counting the word "track", accepted lines have 5, 6 or 8 fields. Six are read in version 5
    // but refused in 4, and eight are read in 6 but refused in 5. Version 10 still takes the
    // five-field line, while 4, 7 and 9 fields are refused there. A gain of 30 or a pan of 2
    // parses as a number and is then refused by its range, with a message of its own.
    const std::vector<TrackLineCase> cases = {
        {"1", "track\tt1\tA\t-3\t1\n", "", -3.0, true},
        {"4", "track\tt1\tA\t2.5\t0\n", "", 2.5},
        {"10", "track\tt1\tA\t-1\t1\n", "", -1.0, true},
        {"5", "track\tt1\tA\t0\t1\t3\n", "", 0.0, true, kTrackKindBus},
        {"6", "track\tt1\tA\t-2\t0\t1\t-0.25\t1\n", "", -2.0, false, kTrackKindTrack, -0.25, true},
        {"10", "track\tt1\tA\t0\t0\t3\t1\t0\n", "", 0.0, false, kTrackKindBus, 1.0},
        {"4", "track\tt1\tA\t0\t0\t1\n", unknown},
        {"5", "track\tt1\tA\t0\t0\t1\t0\t0\n", unknown},
        {"10", "track\tt1\tA\t0\t0\t1\t0\n", unknown},
        {"10", "track\tt1\tA\t0\t0\t1\t0\t0\t0\n", unknown},
        {"10", "track\tt1\tA\t0\n", unknown},
        {"5", "track\tt1\tA\t0\t0\t0\n", malformed},
        {"5", "track\tt1\tA\t0\t0\t4\n", malformed},
        {"1", "track\tt1\tA\tloud\t0\n", malformed},
        {"6", "track\tt1\tA\t0\t0\t1\t0\tyes\n", malformed},
        {"1", "track\tt1\tA\t30\t0\n", "Track gain must be finite and between -144 and +24 dB"},
        {"6", "track\tt1\tA\t0\t0\t1\t2\t0\n", "Track pan must be finite and between -1 and +1"},
    };
    for (const TrackLineCase& c : cases) {
        // All rows share the same assertions, so the trace is what tells which version and line
        // failed.
        SCOPED_TRACE(std::string(c.version) + ": " + std::string(c.line));
        const auto result = read(c.line, c.version);
        QUORL_SKIP_IF_PENDING(result);
        if (!c.message.empty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message, c.message);
            // A refused line leaves no track to look at.
            continue;
        }
        ASSERT_TRUE(result.ok) << result.message;
        // Guards the index below. Unlike the EXPECTs, a failure here ends the whole test, so later
        // rows are not run.
        ASSERT_EQ(result.state.tracks.size(), 1u);
        const Track& track = result.state.tracks[0];
        EXPECT_EQ(track.id, EntityId("t1"));
        EXPECT_EQ(track.name, "A");
        // Exact comparison is fine because the gains and pans in the table, such as 2.5 and -0.25,
        // have exact binary forms.
        EXPECT_EQ(track.gainDB, c.gainDB);
        EXPECT_EQ(track.muted, c.muted);
        EXPECT_EQ(track.kind, c.kind);
        EXPECT_EQ(track.pan, c.pan);
        EXPECT_EQ(track.soloed, c.soloed);
    }
}

TEST(ProjectFileRecords, TempoChangesGrowLineByLineAndKeepTheCommandsOrderRule) {
    // The clock record sits between the two changes to show that setting tempo 100 and 7/8 does
    // not drop the change already read. A line without the "ramp" field gives false as the last
    // member, one with it gives true.
    auto result = read("tempo-change\t960\t140\nclock\t100\t7\t8\ntempo-change\t1920\t90\tramp\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.state.clock.tempo, 100.0);
    EXPECT_EQ(result.state.clock.numerator, 7);
    EXPECT_EQ(result.state.clock.tempoChanges,
              (std::vector<TempoChange>{{960, 140.0, false}, {1920, 90.0, true}}));

    // Two changes at the same tick 960 are enough to be refused; the times need not run backwards.
    result = read("tempo-change\t960\t140\ntempo-change\t960\t150\n");
    EXPECT_EQ(result.message, "Tempo changes must be in strictly increasing time order");
}

// Each record is checked against what was read before it, so a reference to a track that
// comes later is refused by the command.
TEST(ProjectFileRecords, ReferenceToATrackFurtherDownIsRefused) {
    const auto result = read("track\tt1\tA\t0\t0\t1\t0\t0\noutput\tt1\tb1\ntrack\tb1\tBus\t0\t0\t3\t0\t0\n");
    QUORL_SKIP_IF_PENDING(result);
    EXPECT_EQ(result.message, "Tracks go to a track, a bus or the master");
}

// The service accepts seven +24 dB trims and one -24 dB trim in one list (sum 144), so the
// reader must not refuse the file at the seventh trim: the budget is judged after the
// last record.
TEST(ProjectFileRecords, TrimBudgetIsJudgedOnTheWholeFile) {
    std::string trims = "track\tt1\tA\t0\t0\t1\t0\t0\n";
    // Seven trims of 24 add up to 168, and the sum first passes 144 at the seventh.
    for (int i = 1; i <= 7; ++i) {
        trims += "processor\tp" + std::to_string(i) + "\tt1\t1\tTrim\t0\tq" + std::to_string(i) + "\tgain_db\t24\n";
    }
    // The eighth trim brings 168 down to 144, which is accepted, so the limit itself is still
    // allowed.
    auto result = read(trims + "processor\tp8\tt1\t1\tTrim\t0\tq8\tgain_db\t-24\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.state.processors.size(), 8u);

    // The same seven trims without the one that offsets them stay at 168 and are refused.
    result = read(trims);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Active processor trim chain exceeds +/-144 dB");
    EXPECT_TRUE(isFreshState(result.state));
}

TEST(ProjectFileRecords, RoutingLoopIsRefusedAfterTheLastRecord) {
    // Both ends of each output exist and t1 to b1 is a valid route by itself, so the loop is the
    // one thing left to refuse.
    const auto result = read(with(kTracks, "output\tt1\tb1\noutput\tb1\tt1\n"));
    QUORL_SKIP_IF_PENDING(result);
    EXPECT_EQ(result.message, "That routing would make a loop");
}

// The writer puts freeze records last; a file that edits a track after freezing it is
// refused as the commands would refuse the edit.
TEST(ProjectFileRecords, EditAfterAFreezeRecordIsRefused) {
    // The asset a1 serves both as the region's audio and as the frozen audio, so one base text
    // suits all the reads below.
    const std::string base = with(kTracks, "asset\ta1\tkick.wav\t48000\t2\t48000\n");
    const std::string clip = "region\tr1\tt1\ta1\t0\t0\t100\t0\n";
    auto result = read(base + clip + "freeze\tt1\ta1\t0\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.state.tracks[0].frozen.has_value());

    // The same two records in the opposite order. The message names the track by its name, not its
    // id, and puts it in curly quotes, so straight quotes would not match.
    result = read(base + "freeze\tt1\ta1\t0\n" + clip);
    EXPECT_EQ(result.message, "Unfreeze \u201cDrums\u201d to edit it");
    EXPECT_TRUE(isFreshState(result.state));

    // Each track is guarded from its own freeze record on, not from the first one.
    result = read(base + "freeze\tt1\ta1\t0\nregion\tr2\tt2\ta1\t0\t0\t100\t0\nfreeze\tt2\ta1\t0\n");
    EXPECT_TRUE(result.ok) << result.message;
    // Here t2 is frozen first and t1 last, and the region goes to t2. A reader that remembered
    // just the latest freeze would let this through.
    result = read(base + "freeze\tt2\ta1\t0\nfreeze\tt1\ta1\t0\nregion\tr2\tt2\ta1\t0\t0\t100\t0\n");
    EXPECT_EQ(result.message, "Unfreeze \u201cKeys\u201d to edit it");

    // The track t1 exists, so it is the unknown asset id that is refused.
    result = read(base + "freeze\tt1\tmissing\t0\n");
    EXPECT_EQ(result.message, "The frozen audio does not exist");
}

// The name is for failure output; the notes are appended to a text that already declares sources
// s1 and s2.
struct NoteCase {
    std::string_view name;
    std::string_view notes;
    std::string_view message;  // empty: accepted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoteCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class ProjectFileNotes : public ::testing::TestWithParam<NoteCase> {};

// The reader's own note index must give exactly the answers of the note command.
TEST_P(ProjectFileNotes, GiveTheNoteCommandsAnswers) {
    const auto& c = GetParam();
    // The source lengths matter to the cases: s1 has 120 ticks and s2 has 960.
    const auto result = read("midi-source\ts1\t120\nmidi-source\ts2\t960\n" + std::string(c.notes));
    QUORL_SKIP_IF_PENDING(result);
    // A successful read also carries a message, so comparing that one string covers both outcomes.
    EXPECT_EQ(result.message, c.message.empty() ? "Project decoded" : c.message);
}
// A note at 100 with length 20 ends at 120 and just fills s1; length 21 ends at 121 and is
// refused. The 900-tick note fits s2 but not s1, so it also shows that a note is measured against
// its own source. Where a second note has both a repeated id and velocity 0, the expected message
// fixes which check comes first.
INSTANTIATE_TEST_SUITE_P(
    Notes, ProjectFileNotes,
    ::testing::Values(
        NoteCase{"fills its source", "midi-note\ts1\tn1\t0\t60\t100\t100\t20\n", ""},
        NoteCase{"one tick too long", "midi-note\ts1\tn1\t0\t60\t100\t100\t21\n", "MIDI note range is outside its source"},
        NoteCase{"no source", "midi-note\ts9\tn1\t0\t60\t100\t0\t10\n", "MIDI source does not exist"},
        NoteCase{"duplicate id", "midi-note\ts1\tn1\t0\t60\t100\t0\t10\nmidi-note\ts1\tn1\t0\t61\t100\t0\t10\n",
                 "MIDI note ID already exists in source"},
        NoteCase{"duplicate id is judged before velocity",
                 "midi-note\ts1\tn1\t0\t60\t100\t0\t10\nmidi-note\ts1\tn1\t0\t61\t0\t0\t10\n",
                 "MIDI note ID already exists in source"},
        NoteCase{"same id in another source", "midi-note\ts1\tn1\t0\t60\t100\t0\t10\nmidi-note\ts2\tn1\t0\t60\t100\t0\t900\n",
                 ""},
        NoteCase{"velocity zero", "midi-note\ts1\tn1\t0\t60\t0\t0\t10\n", "MIDI note velocity must be between 1 and 127"},
        NoteCase{"slide out of order", "midi-note\ts1\tn1\t0\t60\t1\t0\t10\t10:1,0:2\n",
                 "A note's slide points must be in time order"},
        NoteCase{"muted note found", "midi-note\ts1\tn1\t0\t60\t100\t0\t10\nmuted-note\ts1\tn1\n", ""},
        NoteCase{"muted note missing", "midi-note\ts1\tn1\t0\t60\t100\t0\t10\nmuted-note\ts1\tn2\n",
                 "Muted note record names no note"}));

TEST(ProjectFileRecords, NotesKeepFileOrderAndMutes) {
    // Note b comes first in the text although it starts later (10 against 0) and sorts after a, so
    // any reordering by time or id would show. The mute arrives as a separate record and must land
    // on a alone.
    const auto result = read(
        "midi-source\ts1\t960\nmidi-note\ts1\tb\t1\t62\t90\t10\t20\t0:1:0.5\nmidi-note\ts1\ta\t0\t60\t100\t0\t10\n"
        "muted-note\ts1\ta\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    const auto& notes = result.state.midiSources.at(0).notes.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].id.value(), "b");
    EXPECT_EQ(notes[0].bend, (std::vector<PitchPoint>{{0, 1.0, 0.5}}));
    EXPECT_FALSE(notes[0].muted);
    EXPECT_EQ(notes[1].id.value(), "a");
    EXPECT_TRUE(notes[1].muted);
}

// Notes of sources in turn: each goes to the source it names, an id may repeat across
// sources but not within one, and a note for a source not read is refused.
TEST(ProjectFileRecords, NotesFindTheirSourceWhereverTheyInterleave) {
    const std::string sources = "midi-source\ts1\t960\nmidi-source\ts2\t960\n";
    const auto note = [](const char* source, const char* id) {
        return std::string("midi-note\t") + source + "\t" + id + "\t0\t60\t100\t0\t10\n";
    };
    // The text goes from s1 to s2 and back to s1, so a reader cannot assume that a source's notes
    // stand together.
    const auto result = read(sources + note("s1", "a") + note("s2", "a") + note("s2", "b") + note("s1", "c") +
                             "muted-note\ts2\tb\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    // Folds order, source and mute into one string: ids in stored order, with a star after a muted
    // one, as in "a b* ".
    const auto ids = [&](std::size_t source) {
        std::string out;
        for (const MidiNote& n : result.state.midiSources.at(source).notes.notes())
            out += n.id.value() + (n.muted ? "*" : "") + " ";
        return out;
    };
    EXPECT_EQ(ids(0), "a c ");
    EXPECT_EQ(ids(1), "a b* ");

    // The repeated id comes after a note for s2, so the ids seen in s1 must still be known when
    // the text returns to it.
    const auto twice = read(sources + note("s1", "a") + note("s2", "x") + note("s1", "a"));
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.message, "MIDI note ID already exists in source");
    const auto unknown = read(sources + note("s1", "a") + note("s3", "b"));
    EXPECT_FALSE(unknown.ok);
}

// The line has no line end of its own; the test adds it.
struct ControllerCase {
    std::string_view line;
    std::vector<ControllerPoint> points;
};
void PrintTo(const ControllerCase& c, std::ostream* os) { *os << c.line; }

class ProjectFileControllers : public ::testing::TestWithParam<ControllerCase> {};

// Older writers stored steps; holding each value to the next point keeps the sound.
TEST_P(ProjectFileControllers, StepLanesOfOlderWritersAreHeld) {
    const auto result = read("midi-source\ts\t7680\n" + std::string(GetParam().line) + "\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.state.midiSources.at(0).controllers.size(), 1u);
    EXPECT_EQ(result.state.midiSources[0].controllers[0].points, GetParam().points);
}
// A midi-cc lane 0:100,960:20 gains a point 960:100 just before 960:20, so the value stays at 100
// and then jumps instead of sliding. The same text as midi-ramp, or as midi-cc 64, is left alone.
// In 0:5,10:5,20:6 the equal value at 10 needs no extra point, while 20 gets 5 and then 6; the
// trailing comma adds nothing. The optional third part of a point reads as 0 when absent.
INSTANTIATE_TEST_SUITE_P(
    Lanes, ProjectFileControllers,
    ::testing::Values(ControllerCase{"midi-cc\ts\t7\t0:100,960:20", {{0, 100, 0}, {960, 100, 0}, {960, 20, 0}}},
                      ControllerCase{"midi-ramp\ts\t7\t0:100,960:20", {{0, 100, 0}, {960, 20, 0}}},
                      ControllerCase{"midi-cc\ts\t64\t0:100,960:20", {{0, 100, 0}, {960, 20, 0}}},
                      ControllerCase{"midi-cc\ts\t7\t0:5,10:5,20:6,", {{0, 5, 0}, {10, 5, 0}, {20, 5, 0}, {20, 6, 0}}},
                      ControllerCase{"midi-ramp\ts\t128\t0:16383:-0.5", {{0, 16383, -0.5}}}));

TEST(ProjectFileRecords, RepeatedLinesReplaceOrAppendAsEachKindSays) {
    // Two region-pitch lines for r1 leave just the edit of the second, whereas two sidechain lines
    // for p1 add up in file order. The sidechain to t1 omits its last field, which reads as 0.
    const std::string records = with(
        kTracks,
        "asset\ta1\tkick.wav\t48000\t2\t48000\n"
        "region\tr1\tt1\ta1\t0\t0\t100\t0\n"
        "region-pitch\tr1\t0:100:60:1:0:1:0\n"
        "region-pitch\tr1\t200:300:62:0:0.5:1:10\n"
        "plugin\tp1\tb1\tComp\t0\tstock:effect:comp\t\n"
        "sidechain\tp1\tt2\t2\n"
        "sidechain\tp1\tt1\n");
    const auto result = read(records);
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    const ProjectState& s = result.state;
    EXPECT_EQ(s.regions.at(0).pitchEdits, (std::vector<PitchEdit>{{200, 300, 62.0, 0.0, 0.5, 1.0, 10}}));
    EXPECT_EQ(s.processors.at(0).sidechains,
              (std::vector<SidechainSource>{SidechainSource{quorl::adapters::testing::id("t2"), 2},
                                            SidechainSource{quorl::adapters::testing::id("t1"), 0}}));
}

TEST(ProjectFileRecords, MetadataLinesCollectAndALaterKeyReplacesAnEarlierOne) {
    // The second title replaces the whole earlier list, while the three artist values come from a
    // single line. The picture line ends in a tab, so its last field is empty; the picture is
    // still read, with an empty description.
    const auto result = read(
        "metadata\ttitle\tFirst\nmetadata\tartist\tA\tB\tC\nmetadata\ttitle\tSecond\n"
        "metadata-picture\t3\tcover.jpg\timage/jpeg\t\n");
    QUORL_SKIP_IF_PENDING(result);
    ASSERT_TRUE(result.ok) << result.message;
    const SongMetadata& m = result.state.metadata;
    EXPECT_EQ(m.fields.at("title"), (std::vector<std::string>{"Second"}));
    EXPECT_EQ(m.fields.at("artist"), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].type, 3);
    EXPECT_EQ(m.pictures[0].description, "");
}

// Metadata is applied once, after every other record: a value its command refuses fails
// the whole read even though all lines parsed.
TEST(ProjectFileRecords, RefusedMetadataFailsTheReadAtTheEnd) {
    // The line itself splits well, and a key such as artist may hold several values, so the
    // refusal is about title. The tracks in front give the read something to throw away.
    const auto result = read(with(kTracks, "metadata\ttitle\tOne\tTwo\n"));
    QUORL_SKIP_IF_PENDING(result);
    EXPECT_EQ(result.message, "title takes one value");
    EXPECT_TRUE(isFreshState(result.state));
}
