/*
 * Checks the project writer's text down to the byte, and that reusing already formatted MIDI
 * sources leaves that text unchanged. States come from fixtures, are encoded with or without a
 * cache, and are split into lines or tab fields to compare. In the cache tests the order of calls
 * matters, because each write leaves entries that the next one copies, formats again or drops. The
 * last test carries two caches through the same commits and compares the resulting bodies piece by
 * piece.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectTextFields.h"
#include "tests/core/adapters/ProjectTextFixtures.h"

using namespace quorl::domain;
using quorl::adapters::EncodeCache;
using quorl::adapters::ProjectFile;
using quorl::adapters::detail::splitTabs;
using quorl::adapters::testing::everyRecordProject;
using quorl::adapters::testing::id;
using quorl::adapters::testing::makeNote;
using quorl::adapters::testing::makeRegion;
using quorl::adapters::testing::makeSource;
using quorl::adapters::testing::makeTrack;
using quorl::application::ProjectSnapshot;

namespace {

// Cuts the text at its line feeds and drops them, keeping an empty line as an empty string. The
// text must end with a line feed, as the writer's does: end + 1 then lands on text.size() and
// stops the loop.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Without a cache the result serves the memo tests as the reference text that a cached write has
// to equal.
std::string encode(const ProjectState& state, std::uint64_t revision = 0, EncodeCache* cache = nullptr) {
    return ProjectFile::encode(ProjectSnapshot{revision, state}, cache);
}

} // namespace

// The source holds no notes, so it gives a single line, and the track's input line comes after the
// sources instead of beside its track.
TEST(ProjectFileEncode, WritesTheDocumentedExampleByteForByte) {
    ProjectState s;
    Track drums = makeTrack("t1", "Drums", kTrackKindTrack);
    drums.audioInput = 1;
    s.tracks.push_back(drums);
    s.midiSources.push_back(makeSource("s1", 30720));
    EXPECT_EQ(encode(s, 7),
              "QUORL_PROJECT\t10\n"
              "revision\t7\n"
              "clock\t120\t4\t4\n"
              "track\tt1\tDrums\t0\t0\t1\t0\t0\n"
              "midi-source\ts1\t30720\n"
              "input\tt1\t1\t0\n");
}

// Golden text of a project holding every record kind: fixes the writer's record order,
// each record's fields and optional parts, escaping and the number syntax at once.
TEST(ProjectFileEncode, WritesEveryRecordKindInTheFixedOrder) {
    // Numbers carry up to 17 significant digits, enough to bring a double back unchanged: 0.1
    // becomes 0.10000000000000001, while 128.5 needs no more than it shows. Tabs, line feeds,
    // carriage returns and backslashes inside a value are escaped, so a raw tab can only separate
    // fields and a raw line feed can only end a record. Changing a line here changes the format
    // that saved projects use.
    const std::string expected =
        "QUORL_PROJECT\t10\n"
        "revision\t42\n"
        "clock\t128.5\t3\t8\n"
        "tempo-change\t1920\t140\n"
        "tempo-change\t3840\t90.25\tramp\n"
        "master\t-3.5\n"
        "track\tt1\tDrums\\tkit\\\\1\t-6\t1\t1\t0.25\t0\n"
        "track\tt2\tKeys\t0\t0\t1\t-1\t1\n"
        "track\tt3\tSynth\\n\t0.10000000000000001\t0\t1\t0\t0\n"
        "track\tb1\tBus \xc3\xa9\t-0.0001\t0\t3\t0\t0\n"
        "track\tb2\tExt\t0\t0\t3\t0\t0\n"
        "output\tt1\tb1\n"
        "send\ts1\tt1\tb1\t-10\t1\n"
        "asset\ta1\t/media/kick\\r.wav\t48000\t2\t480000\n"
        "asset\ta2\t/render/t1 frozen.wav\t48000\t1\t960000\n"
        "region\tr1\tt1\ta1\t0\t0\t48000\t0\n"
        "region\tr2\tt1\ta1\t1000\t10\t2000\t0\t3\n"
        "region\tr3\tt1\ta1\t96000\t0\t960000\t1\t0\t0:0,48000:1920.5\t-2.25:100:200:1:0.10000000000000001:2:1\n"
        "region-pitch\tr3\t0:1000:60.5:-1:0.5:1:40,1000:5000:62:2:0:0:0\n"
        "region\tr4\tt1\ta1\t0\t0\t100\t0\t0\t-\t3:0:0:0:0:0:0\n"
        "midi-source\tm1\t7680\n"
        "midi-note\tm1\tn1\t0\t60\t100\t0\t960\t0:0,480:2.5:-0.5\n"
        "midi-note\tm1\tn2\t15\t127\t1\t960\t6720\n"
        "midi-ramp\tm1\t1\t0:0,960:127:0.25\n"
        "midi-ramp\tm1\t64\t0:127,0:0\n"
        "midi-ramp\tm1\t128\t10:16383\n"
        "midi-source\tm2\t3840\n"
        "midi-clip\tc1\tt2\tm1\t0\t0\t7680\t0\n"
        "midi-clip\tc2\tt3\tm2\t960\t100\t10000\t1\t2\n"
        "muted-clip\tr3\n"
        "muted-clip\tc1\n"
        "muted-note\tm1\tn2\n"
        "automation\tl1\tt1\t1\t0:-6,960:0:0.5\n"
        "automation\tl2\tt2\t2\t\n"
        "processor\tp1\tt1\t1\tTrim\t0\tq1\tgain_db\t6\n"
        "plugin\tp2\tt1\tEQ\t1\tstock:effect:eq\ta\\\\b\n"
        "sampler\tp4\tt2\tSampler\t0\tsrc:a1|root:60\n"
        "plugin\tp3\tt3\tPoly\t0\tstock:instrument:poly\t\n"
        "plugin\tp5\t@master\tLimiter\t0\tstock:effect:limiter\t\n"
        "macro\tM1\tBright\t0.5\n"
        "macro-target\tM1\tp2\t3\t0\t1\n"
        "macro-target\tM1\tp2\t7\t1\t0\n"
        "automation-of\tl3\tt1\t3\tp2\t12\t0:0.5\n"
        "automation-of\tl4\tt1\t4\ts1\t-\t5:-20:-1\n"
        "automation-of\tl5\t@master\t5\t@master\t-\t0:0,1:-1\n"
        "automation-of\tl6\t@master\t6\tM1\t-\t0:1\n"
        "bus-source\tb2\tp3\t2\n"
        "sidechain\tp2\tt2\t1\n"
        "sidechain\tp2\tt3\n"
        "input\tt1\t1\t0\n"
        "input\tt2\t2\t1\n"
        "input\tt3\t0\t1\n"
        "metadata\tartist\tA\tB\\\\C\n"
        "metadata\ttitle\tSong\n"
        "metadata-picture\t3\t/art/cover.jpg\timage/jpeg\t\n"
        "freeze\tt1\ta2\t100\n";
    const std::string text = encode(everyRecordProject(), 42);
    const auto got = linesOf(text);
    const auto want = linesOf(expected);
    // Comparing line by line first makes a failure name the line that differs. The loop stops at
    // the shorter text, so a missing or extra line at the end is left to the whole-text check
    // below.
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(text, expected);
}

TEST(ProjectFileEncode, OmitsZeroMasterGainAndEndsEveryLineWithOneLineFeed) {
    ProjectState s;
    s.masterGainDB = 0.0;
    const std::string text = encode(s);
    // This state has no names that could contain the word, so a plain search is enough to show
    // that the record is left out.
    EXPECT_EQ(text.find("master"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // A doubled line feed would be a blank line.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// Note lines come out field by field as the record defines them, whatever the ids hold
// (escaped where they must be) and however long the ids and numbers are.
TEST(ProjectFileEncode, WritesEveryNoteLineByTheRecordsFields) {
    // One case uses ids of exactly 64 characters and the next uses 65, so the line is checked on
    // both sides of that length.
    const std::string longSource(64, 's');
    const std::string longNote(64, 'n');
    // UINT64_MAX in decimal: 20 digits, the longest text an unsigned 64-bit number can have.
    const std::string max = "18446744073709551615";
    struct NoteCase {
        const char* name;
        std::string source;
        std::string note;
        std::uint64_t start;
        std::uint64_t length;
        std::string line;
    };
    const NoteCase cases[] = {
        {"plain ids", "m1", "n1", 0, 960, "midi-note\tm1\tn1\t15\t127\t1\t0\t960"},
        {"an escaped note id", "m1", "n\t1\\", 5, 6, "midi-note\tm1\tn\\t1\\\\\t15\t127\t1\t5\t6"},
        {"an escaped source id", "m\r\n", "n1", 5, 6, "midi-note\tm\\r\\n\tn1\t15\t127\t1\t5\t6"},
        {"the longest ids with the longest numbers", longSource, longNote, UINT64_MAX, UINT64_MAX,
         "midi-note\t" + longSource + "\t" + longNote + "\t15\t127\t1\t" + max + "\t" + max},
        {"longer ids", longSource + "s", longNote + "n", UINT64_MAX, 1,
         "midi-note\t" + longSource + "s\t" + longNote + "n\t15\t127\t1\t" + max + "\t1"},
    };
    for (const NoteCase& c : cases) {
        ProjectState s;
        MidiSource source = makeSource(c.source.c_str(), 10);
        source.notes.edit().notes = {makeNote(c.note.c_str(), 15, 127, 1, c.start, c.length)};
        s.midiSources.push_back(source);
        const auto lines = linesOf(encode(s));
        // The header, revision, clock and midi-source lines come first, which puts the note at
        // index 4. The assert keeps that index in range.
        ASSERT_GE(lines.size(), 5u) << c.name;
        EXPECT_EQ(lines[4], c.line) << c.name;
    }
}

// One region shape and the number of tab fields its line must have, counting the record name.
// Optional fields are told apart by position alone, so writing a later one forces the earlier ones
// to be written too.
struct RegionShapeCase {
    std::string_view name;
    std::uint32_t takeLane;
    bool markers;
    bool sound;
    std::size_t fields;
};
// GoogleTest finds this function through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const RegionShapeCase& c, std::ostream* os) { *os << c.name; }

class ProjectFileRegionFields : public ::testing::TestWithParam<RegionShapeCase> {};
TEST_P(ProjectFileRegionFields, WritesAsFewOptionalFieldsAsPossible) {
    const auto& c = GetParam();
    ProjectState s;
    AudioRegion r = makeRegion("r", "t", "a", 0, 0, 10);
    r.takeLane = c.takeLane;
    if (c.markers) r.warpMarkers = {{0, 0.0}, {10, 960.0}};
    if (c.sound) r.keepFormants = true;
    s.regions.push_back(r);
    const auto lines = linesOf(encode(s));
    // The header, revision and clock lines stand before the region, so it is the fourth line.
    ASSERT_EQ(lines.size(), 4u);
    const auto fields = splitTabs(lines[3]);
    EXPECT_EQ(fields.size(), c.fields) << lines[3];
    // The tenth field holds the warp markers, or a lone dash when it is there just to keep the
    // place for the sound field behind it. Shorter lines have no such field to look at.
    if (c.fields >= 10) {
        EXPECT_EQ(fields[9] == "-", !c.markers);
    }
}
// A plain region has 8 fields, a take lane makes 9, markers make 10 and sound settings 11. Sound
// alone therefore still gives 11, with lane 0 and a dash filling the gap.
INSTANTIATE_TEST_SUITE_P(Shapes, ProjectFileRegionFields,
                         ::testing::Values(RegionShapeCase{"plain", 0, false, false, 8},
                                           RegionShapeCase{"take lane only", 5, false, false, 9},
                                           RegionShapeCase{"markers only", 0, true, false, 10},
                                           RegionShapeCase{"sound only", 0, false, true, 11},
                                           RegionShapeCase{"all", 64, true, true, 11}));

// GoogleTest builds a new fixture object for each test, so no test sees the cache entries or state
// changes of another.
class ProjectFileMemo : public ::testing::Test {
protected:
    ProjectState state = everyRecordProject();
    EncodeCache cache;
};

TEST_F(ProjectFileMemo, GivesTheSameTextAsWritingWithoutIt) {
    const std::string plain = encode(state, 3);
    // The first cached write fills the empty memo and the second finds it filled; both must equal
    // the plain text.
    EXPECT_EQ(encode(state, 3, &cache), plain);
    EXPECT_EQ(encode(state, 3, &cache), plain);
    // One entry for each MIDI source of the project, m1 and m2. Other records make no entries.
    EXPECT_EQ(cache.entries.size(), 2u);
}

// A source whose note list is still shared with the cached copy must be copied from the
// memo, not formatted again: the planted marker text proves which path ran.
TEST_F(ProjectFileMemo, ReusesTheGroupOfAnUnchangedSourceAndReformatsAChangedOne) {
    encode(state, 1, &cache);
    // The real line for m1 says 7680 ticks, so this text can reach the output only by being copied
    // from the entry.
    cache.entries.at("m1").text = "midi-source\tm1\t1\n";
    ProjectState next = state;  // shares m1's note list
    // A change outside the sources must not cost m1 its entry.
    next.tracks[1].gainDB = -1.0;
    EXPECT_NE(encode(next, 2, &cache).find("midi-source\tm1\t1\n"), std::string::npos);

    // Writing through edit parts this note list from the one the cached copy holds, so the planted
    // text may no longer be used.
    next.midiSources[0].notes.edit().notes[0].velocity = 99;
    const std::string changed = encode(next, 3, &cache);
    EXPECT_EQ(changed.find("midi-source\tm1\t1\n"), std::string::npos);
    EXPECT_EQ(changed, encode(next, 3));
    // The entry has to take over the changed source along with its new text, because the next
    // write judges by this copy whether anything changed.
    EXPECT_TRUE(cache.entries.at("m1").source == next.midiSources[0]);
}

// Entries must follow the state on each write; otherwise a memo kept through a long session would
// hold on to the text and notes of deleted sources.
TEST_F(ProjectFileMemo, ForgetsSourcesThatLeftTheState) {
    encode(state, 1, &cache);
    state.midiSources.erase(state.midiSources.begin());
    encode(state, 2, &cache);
    EXPECT_EQ(cache.entries.count("m1"), 0u);
    EXPECT_EQ(cache.entries.count("m2"), 1u);
    // With no sources left there is no group to write, but the sweep of old entries must still
    // happen.
    state.midiSources.clear();
    encode(state, 3, &cache);
    EXPECT_TRUE(cache.entries.empty());
}

// The commands store reference fields a lane's kind does not use, so a send or macro
// lane may also carry a device id. The target field must still name what the reader
// takes for that kind, or the saved project no longer opens.
TEST(ProjectFileEncode, AutomationTargetIsTheReferenceTheLaneKindReads) {
    ProjectState s = everyRecordProject();
    for (AutomationLane& lane : s.automation) {
        // The planted p2 is a real device of this project, so a writer that preferred the device
        // id would still produce a plausible line. Lanes l4 and l6 must go on naming s1 and M1.
        if (lane.kind == kLaneSendLevel || lane.kind == kLaneMacroValue) lane.processorId = id("p2");
    }
    const std::string text = encode(s);
    EXPECT_NE(text.find("automation-of\tl4\tt1\t4\ts1\t-\t"), std::string::npos);
    EXPECT_NE(text.find("automation-of\tl6\t@master\t6\tM1\t-\t"), std::string::npos);
    // Reading the text back shows that the reader accepts these targets, and the count shows that
    // it dropped no lane.
    const auto loaded = ProjectFile::decode(text);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.state.automation.size(), s.automation.size());
}

namespace {

// Two memos fed the same commits, one with each note edit's splice known and one with the
// same notes written anew (the splice forgotten, so the whole source is walked): the bodies
// must agree in every byte, piece, line mark and generation, and read as a fresh write.
void expectSameBodies(const EncodeCache::Body& spliced, const EncodeCache::Body& walked, const ProjectState& state,
                      const char* name) {
    // The size checks are asserts, not expects, because the loops index both bodies with the same
    // position.
    ASSERT_EQ(spliced.size(), walked.size()) << name;
    std::string text;
    for (std::size_t s = 0; s < spliced.size(); ++s) {
        const auto& a = spliced[s]->pieces;
        const auto& b = walked[s]->pieces;
        ASSERT_EQ(a.size(), b.size()) << name;
        for (std::size_t p = 0; p < a.size(); ++p) {
            // Compared by content, since the two caches need not share the text object itself.
            EXPECT_EQ(*a[p].text, *b[p].text) << name;
            EXPECT_EQ(a[p].generation, b[p].generation) << name;
            EXPECT_EQ(a[p].lines, b[p].lines) << name;
            // A piece may have no marks. Both sides must agree on that before either pointer is
            // followed.
            ASSERT_EQ(a[p].marks == nullptr, b[p].marks == nullptr) << name;
            if (a[p].marks) {
                EXPECT_EQ(a[p].marks->starts, b[p].marks->starts) << name;
                EXPECT_EQ(a[p].marks->generations, b[p].marks->generations) << name;
            }
            text += *a[p].text;
        }
    }
    // A search instead of an equality check: the joined pieces must form one unbroken stretch of
    // the full text, whatever stands around them.
    const std::string fresh = encode(state);
    EXPECT_NE(fresh.find(text), std::string::npos) << name;
}

} // namespace

// The cases run in order, each on the state the one before left, with both caches carried along.
// Moving, adding or dropping a case therefore changes the note indexes and the undo steps of those
// after it.
TEST(ProjectFileNoteSplice, WritesWhatWalkingTheWholeSourceWrites) {
    ProjectState state;
    for (const char* source : {"m1", "m2"}) {
        MidiSource midi = makeSource(source, 3840 * 16);
        // Forty notes back to back, 120 ticks each, with pitches 36 to 75. The last one ends at
        // tick 4800, where the first added note begins.
        for (int n = 0; n < 40; ++n) 
            midi.notes.append(makeNote(("n" + std::to_string(n)).c_str(), 0, static_cast<std::uint8_t>(36 + n % 40),
                                       100, 120u * static_cast<unsigned>(n), 120));
        // Controller lines follow the notes within a source, so the text behind the notes is
        // compared as well.
        midi.controllers.push_back({1, {{0, 64, 0.0}}});
        state.midiSources.push_back(std::move(midi));
    }
    state.seal();

    using Edit = std::function<void(NoteVector&)>;
    // The edits built here copy their arguments, because they run long after the call that made
    // them has returned.
    const auto add = [](const char* note, std::uint64_t start) {
        return [=](NoteVector& notes) { notes.append(makeNote(note, 0, 72, 90, start, 120)); };
    };
    // Changes the note through replaceAt, which keeps the splice known; writing through edit would
    // forget it.
    const auto update = [](std::size_t at, std::uint8_t velocity) {
        return [=](NoteVector& notes) {
            MidiNote note = notes.notes()[at];
            note.velocity = velocity;
            notes.replaceAt(at, note);
        };
    };
    const auto remove = [](std::size_t at) { return [=](NoteVector& notes) { notes.eraseAt(at); }; };
    struct Case {
        const char* name;
        // All edits of a case land in one commit, so the splice found between the two states has
        // to cover them together.
        std::vector<Edit> edits; // one commit on source m2
        int step = 0;            // -1 back to the state before the last, +1 forward again
    };
    // Indexes refer to the list as the earlier edits left it. Removing at 10 twice takes two
    // neighbours, since the second has moved down into the gap, and the two removals before the
    // last one leave 39 notes, so index 38 is the end.
    const std::vector<Case> cases{
        {"an add", {add("a1", 4800)}},
        {"an update in the middle", {update(20, 7)}},
        {"an update that writes the same", {update(20, 7)}},
        {"the first removed", {remove(0)}},
        {"one in the middle removed", {remove(17)}},
        {"the last removed", {remove(38)}}, // 40 notes, one added, two removed
        {"updates far apart", {update(2, 50), update(30, 51)}},
        {"the updates undone", {}, -1},
        {"the updates redone", {}, +1},
        {"two next to each other removed", {remove(10), remove(10)}},
        {"the removals undone", {}, -1},
        {"an update and a removal behind it", {update(25, 52), remove(5)}},
        {"adds and an update", {add("a2", 4900), update(0, 53), add("a3", 5000)}},
        {"a bend and a mute", {[](NoteVector& notes) {
             MidiNote note = notes.notes()[3];
             // Minus zero compares equal to zero but is a different double, so both ways of
             // writing must also agree on its text.
             note.bend = {{0, -0.0, 0.0}, {60, 1.5, 0.25}};
             notes.replaceAt(3, note);
             note = notes.notes()[4];
             // Muting is written as a muted-note record of its own, apart from the source's note
             // lines.
             note.muted = true;
             notes.replaceAt(4, note);
         }}},
        // Another source changes; m2's splice is from a version already written.
        {"an unrelated edit", {}},
        {"an edit that forgets its splice", {[](NoteVector& notes) { notes.edit().notes[8].pitch = 99; }}},
    };
    // Both caches start empty and get exactly one write per commit, which keeps their generations
    // comparable.
    EncodeCache splicedCache, walkedCache;
    expectSameBodies(ProjectFile::encodeBody(state, splicedCache), ProjectFile::encodeBody(state, walkedCache), state,
                     "the first write");
    // The back of done is the current state, and undone holds the states stepped back from, newest
    // last. New commits do not clear undone, so a redo case has to come right after its undo.
    std::vector<ProjectState> done{state}, undone;
    for (const Case& c : cases) {
        ProjectState spliced;
        if (c.step < 0) {
            undone.push_back(done.back());
            done.pop_back();
            spliced = done.back();
            // The splice must be known in the backward direction too. Without it both caches would
            // walk the whole source and the comparison would prove nothing.
            ASSERT_TRUE(NoteVector::spliceBetween(std::as_const(undone.back()).midiSources[1].notes,
                                                  std::as_const(spliced).midiSources[1].notes))
                << c.name;
        } else if (c.step > 0) {
            spliced = undone.back();
            undone.pop_back();
            done.push_back(spliced);
        } else {
            spliced = done.back();
            const NoteVector& was = std::as_const(done.back()).midiSources[1].notes;
            for (const Edit& edit : c.edits) edit(spliced.midiSources[1].notes);
            // A case without edits changes the length of m1 instead, so the states differ while
            // the notes of m2 stay as they were.
            if (c.edits.empty()) spliced.midiSources[0].lengthTicks += 1;
            spliced.seal();
            // Two cases are exempt: the one whose write through edit drops the splice on purpose,
            // and the one that leaves m2 alone.
            if (std::string(c.name) != "an edit that forgets its splice" && !c.edits.empty()) {
                ASSERT_TRUE(NoteVector::spliceBetween(was, std::as_const(spliced).midiSources[1].notes)) << c.name;
            }
            done.push_back(spliced);
        }
        // This state is derived anew from the spliced one in each case and is not kept in done, so
        // the two differ just in how the note list of m2 came about.
        ProjectState walked = spliced;
        walked.midiSources[1].notes.assign(std::as_const(spliced).midiSources[1].notes.notes());
        walked.seal();
        expectSameBodies(ProjectFile::encodeBody(spliced, splicedCache), ProjectFile::encodeBody(walked, walkedCache),
                         spliced, c.name);
    }
}
