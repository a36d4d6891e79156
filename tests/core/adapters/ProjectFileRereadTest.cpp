#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "tests/core/adapters/ProjectTextFixtures.h"

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;
using quorl::adapters::testing::everyRecordProject;
using quorl::application::ProjectSnapshot;

namespace {

struct RereadCase {
    const char* name;
    std::function<void(ProjectState&)> change;
    bool inPlace; // read again record by record, else left to a whole decode
};

std::string textOf(const ProjectState& state) { return ProjectFile::encode(ProjectSnapshot{0, state}, nullptr); }

} // namespace

// A record changed in place is read again over the state the old text gave, and the state
// is the one a whole decode of the new text gives; a record whose identity changed, or
// whose new values the commands refuse, is left to the whole decode.
TEST(ProjectFileReread, ChangedRecordsGiveTheWholeDecodesState) {
    const std::vector<RereadCase> cases = {
        {"region moved and trimmed", [](ProjectState& s) { s.regions[0].start = 960; s.regions[0].length = 24000; }, true},
        {"region's gain and fades, its pitch edits and mute kept",
         [](ProjectState& s) { s.regions[2].gainDB = -6.0; s.regions[2].fadeIn = 50; }, true},
        {"region's take lane", [](ProjectState& s) { s.regions[1].takeLane = 5; }, true},
        {"muted MIDI clip moved, its mute kept", [](ProjectState& s) { s.midiClips[0].startTicks = 1920; }, true},
        {"looped clip resized", [](ProjectState& s) { s.midiClips[1].lengthTicks = 480; }, true},
        {"muted note's velocity, its mute kept",
         [](ProjectState& s) { s.midiSources[0].notes.edit().notes[1].velocity = 64; }, true},
        {"bent note moved", [](ProjectState& s) { s.midiSources[0].notes.edit().notes[0].start = 480; }, true},
        {"track's gain alone, its mute, pan and solo kept", [](ProjectState& s) { s.tracks[0].gainDB = -7.5; }, true},
        {"track's gain from 0 to -0",
         [](ProjectState& s) {
             s.tracks[0].gainDB = 0.0;
             s.tracks[1].gainDB = -0.0;
         },
         true},
        {"track renamed, muted, soloed and panned",
         [](ProjectState& s) {
             s.tracks[1].name = "Renamed";
             s.tracks[1].muted = !s.tracks[1].muted;
             s.tracks[1].soloed = !s.tracks[1].soloed;
             s.tracks[1].pan = -0.5;
         },
         true},
        {"track's pan past the edge", [](ProjectState& s) { s.tracks[0].pan = 1.5; }, false},
        {"region on another track", [](ProjectState& s) { s.regions[0].trackId = EntityId("t2"); }, false},
        {"clip of another source", [](ProjectState& s) { s.midiClips[0].sourceId = EntityId("m2"); }, false},
        {"clip past the end of its source", [](ProjectState& s) { s.midiClips[0].lengthTicks = 99999; }, false},
        {"note past the end of its source",
         [](ProjectState& s) { s.midiSources[0].notes.edit().notes[0].start = 99999; }, false},
    };
    const ProjectState original = everyRecordProject();
    const std::vector<std::string> before = ProjectLedger::bodyOf(textOf(original));
    for (const RereadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState changed = original;
        c.change(changed);
        const std::string text = textOf(changed);
        const std::vector<std::string> after = ProjectLedger::bodyOf(text);
        ASSERT_EQ(before.size(), after.size());
        std::vector<std::pair<std::string_view, std::string_view>> replaced;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) replaced.emplace_back(before[i], after[i]);
        ASSERT_FALSE(replaced.empty());

        quorl::adapters::ProjectLoadResult old = ProjectFile::decode(textOf(original));
        ASSERT_TRUE(old.ok) << old.message;
        ProjectState state = std::move(old.state);
        EXPECT_EQ(ProjectFile::rereadLines(state, replaced), c.inPlace);
        if (!c.inPlace) continue;
        const quorl::adapters::ProjectLoadResult whole = ProjectFile::decode(text);
        ASSERT_TRUE(whole.ok) << whole.message;
        EXPECT_EQ(textOf(state), textOf(whole.state));
        EXPECT_EQ(state.tracks, whole.state.tracks);
        for (std::size_t t = 0; t < state.tracks.size() && t < whole.state.tracks.size(); ++t)
            EXPECT_EQ(std::signbit(state.tracks[t].gainDB), std::signbit(whole.state.tracks[t].gainDB));
        EXPECT_EQ(state.regions, whole.state.regions);
        EXPECT_EQ(state.midiClips, whole.state.midiClips);
        EXPECT_EQ(state.midiSources, whole.state.midiSources);
    }
}

// A track line whose id or kind changed is no edit of the track it made: its reading is left
// to the whole decode, while a change of a field an edit sets is read in place.
TEST(ProjectFileReread, TrackLineFieldsNoEditSetsAreLeftToTheWholeDecode) {
    const std::string text = textOf(everyRecordProject());
    std::string line;
    for (const std::string& record : ProjectLedger::bodyOf(text))
        if (record.starts_with("track\t")) {
            line = record;
            break;
        }
    ASSERT_FALSE(line.empty());
    // The line with its field at `index` (the kind word at 0) replaced.
    const auto withField = [&](std::size_t index, std::string_view value) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) start = line.find('\t', start) + 1;
        const std::size_t end = std::min(line.find('\t', start), line.size());
        return line.substr(0, start) + std::string(value) + line.substr(end);
    };
    const struct {
        std::size_t index;
        std::string_view value;
        bool inPlace;
    } cases[] = {{1, "t9", false}, {5, "2", false}, {2, "Other", true}, {7, "1", true}};
    for (const auto& c : cases) {
        const std::string changed = withField(c.index, c.value);
        SCOPED_TRACE(changed);
        ASSERT_NE(changed, line);
        quorl::adapters::ProjectLoadResult old = ProjectFile::decode(text);
        ASSERT_TRUE(old.ok) << old.message;
        EXPECT_EQ(ProjectFile::rereadLines(old.state, {{line, changed}}), c.inPlace);
    }
}

namespace {

// One note edit of a walk: the note at `note` of the source at `source` changed by `change`.
struct NoteEdit {
    std::size_t source;
    std::size_t note;
    std::function<void(MidiNote&)> change;
};

struct NoteBatchCase {
    const char* name;
    std::vector<NoteEdit> edits;
    bool inPlace;
};

} // namespace

// The note records of a walk are read again together, a source at a time: notes of several
// sources in no particular order, one note changed twice on the way (the line that replaced
// it replaced again, as the walk's log gives it), a muted note keeping its mute. The state is
// the one a whole decode of the last text gives; a note its source refuses, or a record
// naming a note the state lacks, leaves the whole to the decode.
TEST(ProjectFileReread, NoteRecordsOfSeveralSourcesRereadTogetherGiveTheWholeDecodesState) {
    using quorl::adapters::testing::makeNote;
    using quorl::adapters::testing::makeSource;
    ProjectState original = everyRecordProject();
    for (const char* name : {"s1", "s2", "s3"}) {
        MidiSource source = makeSource(name, 3840);
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < 40; ++n)
            notes.push_back(makeNote((std::string(name) + "-n" + std::to_string(n)).c_str(), 0,
                                     static_cast<std::uint8_t>(40 + n), 90, std::uint64_t(n) * 90, 60));
        original.midiSources.push_back(std::move(source));
    }
    const auto velocity = [](std::uint8_t v) { return [v](MidiNote& n) { n.velocity = v; }; };
    const auto start = [](std::uint64_t t) { return [t](MidiNote& n) { n.start = t; }; };
    const std::vector<NoteEdit> walk = {
        {2, 7, velocity(20)}, {4, 39, start(3000)}, {3, 0, velocity(1)}, {2, 7, velocity(21)},
        {0, 1, velocity(70)}, {4, 2, start(10)},    {3, 30, start(0)},   {2, 7, start(5)},
    };
    std::vector<NoteEdit> refused = walk;
    refused.insert(refused.begin() + 3, NoteEdit{3, 5, start(3839)});
    const std::vector<NoteBatchCase> cases = {
        {"several sources, one note thrice, a muted one", walk, true},
        {"one note past the end of its source", refused, false},
    };
    for (const NoteBatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit changes one line; the walk's log holds every such line in order.
        ProjectState changed = original;
        std::vector<std::string> body = ProjectLedger::bodyOf(textOf(changed));
        std::vector<std::pair<std::string, std::string>> lines;
        for (const NoteEdit& edit : c.edits) {
            edit.change(changed.midiSources[edit.source].notes.edit().notes[edit.note]);
            const std::vector<std::string> next = ProjectLedger::bodyOf(textOf(changed));
            ASSERT_EQ(next.size(), body.size());
            for (std::size_t i = 0; i < body.size(); ++i)
                if (body[i] != next[i]) lines.emplace_back(body[i], next[i]);
            body = next;
        }
        ASSERT_EQ(lines.size(), c.edits.size());
        std::vector<std::pair<std::string_view, std::string_view>> replaced(lines.begin(), lines.end());

        quorl::adapters::ProjectLoadResult old = ProjectFile::decode(textOf(original));
        ASSERT_TRUE(old.ok) << old.message;
        ProjectState state = std::move(old.state);
        ASSERT_EQ(ProjectFile::rereadLines(state, replaced), c.inPlace);
        const quorl::adapters::ProjectLoadResult whole = ProjectFile::decode(textOf(changed));
        if (!c.inPlace) {
            EXPECT_FALSE(whole.ok);
            continue;
        }
        ASSERT_TRUE(whole.ok) << whole.message;
        EXPECT_EQ(state.midiSources, whole.state.midiSources);
        EXPECT_EQ(textOf(state), textOf(whole.state));
    }

    // A note record of a note the state does not hold.
    quorl::adapters::ProjectLoadResult old = ProjectFile::decode(textOf(original));
    ASSERT_TRUE(old.ok) << old.message;
    const std::string ghost = "midi-note\ts2\tghost\t0\t60\t90\t0\t60";
    const std::string moved = "midi-note\ts2\tghost\t0\t60\t90\t10\t60";
    const std::vector<std::pair<std::string_view, std::string_view>> missing = {{ghost, moved}};
    EXPECT_FALSE(ProjectFile::rereadLines(old.state, missing));
}
