#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/BodyChanges.h"

namespace {

using namespace quorl::domain;
using quorl::adapters::EncodeCache;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;

constexpr int kRegions = 2000; // eight chunks of pieces in each list segment

AudioRegion regionNumbered(int n) {
    AudioRegion region;
    region.id = EntityId("region-" + std::to_string(n));
    region.trackId = EntityId("track-1");
    region.assetId = EntityId("asset-1");
    region.start = 1000u * static_cast<unsigned>(n);
    region.length = 500;
    region.muted = n % 10 == 0;
    return region;
}

ProjectState longList() {
    ProjectState state;
    Track track;
    track.id = EntityId("track-1");
    track.name = "Drums";
    state.tracks.push_back(track);
    state.assets.push_back({EntityId("asset-1"), "/media/a.wav", 48000, 2, 480000});
    for (int n = 0; n < kRegions; ++n) state.regions.push_back(regionNumbered(n));
    state.seal();
    return state;
}

// The body's lines, walked piece by piece.
std::vector<std::string> linesOf(const EncodeCache::Body& body) {
    std::vector<std::string> lines;
    for (const auto& segment : body) {
        for (const EncodeCache::Piece& piece : segment->pieces) {
            for (std::size_t from = 0; from < piece.text->size();) {
                const std::size_t feed = piece.text->find('\n', from);
                lines.push_back(piece.text->substr(from, feed - from));
                from = feed + 1;
            }
        }
    }
    return lines;
}

std::vector<std::string> freshLines(const ProjectState& state) {
    return ProjectLedger::bodyOf(ProjectFile::encode({1, state}, nullptr));
}

// The chunks of `after` that `before` does not hold at the same place of the same segment.
std::size_t freshChunks(const EncodeCache::Body& before, const EncodeCache::Body& after) {
    std::size_t fresh = 0;
    for (std::size_t s = 0; s < after.size(); ++s) {
        const auto& now = after[s]->pieces.chunks;
        const auto& was = before[s]->pieces.chunks;
        for (std::size_t c = 0; c < now.size(); ++c) fresh += c < was.size() && was[c] == now[c] ? 0 : 1;
    }
    return fresh;
}

// Encodes states one after another through one cache, as commits do, and compares each
// body with the one before.
class Bodies {
public:
    struct Step {
        bool rebuilds = false; // the runs make the new lines from the old
        std::size_t runs = 0, removed = 0, added = 0;
        std::size_t freshChunks = 0;
    };

    explicit Bodies(const ProjectState& first)
        : body_(ProjectFile::encodeBody(first, cache_)), lines_(linesOf(body_)) {}

    Step next(const ProjectState& state) {
        const EncodeCache::Body after = ProjectFile::encodeBody(state, cache_);
        const std::vector<ProjectLedger::LineRun> runs = quorl::interface::changedRuns(body_, after);
        Step step;
        step.runs = runs.size();
        step.freshChunks = freshChunks(body_, after);
        std::vector<std::string> rebuilt;
        std::size_t from = 0;
        bool fits = true;
        for (const ProjectLedger::LineRun& run : runs) {
            fits = fits && run.start >= from && run.start + run.removed <= lines_.size();
            if (!fits) break;
            rebuilt.insert(rebuilt.end(), lines_.begin() + static_cast<std::ptrdiff_t>(from),
                           lines_.begin() + static_cast<std::ptrdiff_t>(run.start));
            rebuilt.insert(rebuilt.end(), run.lines.begin(), run.lines.end());
            from = run.start + run.removed;
            step.removed += run.removed;
            step.added += run.lines.size();
        }
        if (fits) rebuilt.insert(rebuilt.end(), lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end());
        const std::vector<std::string> now = freshLines(state);
        step.rebuilds = fits && rebuilt == now && linesOf(after) == now;
        body_ = after;
        lines_ = now;
        return step;
    }

private:
    EncodeCache cache_;
    EncodeCache::Body body_;
    std::vector<std::string> lines_;
};

constexpr std::size_t kAny = ~std::size_t{0};

// Checks a step against what a case expects; kAny leaves the runs' sizes unchecked.
void expectStep(const Bodies::Step& step, const char* name, std::size_t runs, std::size_t removed,
                std::size_t added, std::size_t freshChunks) {
    EXPECT_TRUE(step.rebuilds) << name;
    if (runs != kAny) {
        EXPECT_EQ(step.runs, runs) << name;
        EXPECT_EQ(step.removed, removed) << name;
        EXPECT_EQ(step.added, added) << name;
    }
    if (freshChunks != kAny) {
        EXPECT_EQ(step.freshChunks, freshChunks) << name;
    }
}

// A long list edited as a song is (one clip changed, muted, two far apart, one appended,
// inserted, removed, moved, and the last edits undone): the runs between each body and the
// one before rebuild the new lines from the old exactly, hold only the lines that changed,
// and every chunk of pieces no edit reached is the very one the body before held.
TEST(BodyChanges, RunsRebuildEachBodyAndUntouchedChunksStayShared) {
    struct Case {
        const char* name;
        std::function<void(ProjectState&, const std::vector<ProjectState>&)> edit;
        std::size_t runs, removed, added, freshChunks;
    };
    const auto at = [](ProjectState& s, const char* id) { return s.regions.indexOf(EntityId(id)); };
    const Case cases[] = {
        {"set one", [](ProjectState& s, auto&) { s.regions[700].gainDB = -3.0; }, 1, 1, 1, 1},
        {"undo the set", [](ProjectState& s, auto& was) { s = was[0]; }, 1, 1, 1, 1},
        {"mute one", [](ProjectState& s, auto&) { s.regions[1234].muted = true; }, 1, 0, 1, 1},
        {"set two far apart",
         [](ProjectState& s, auto&) {
             s.regions[5].length = 7;
             s.regions[1990].length = 9;
         },
         2, 2, 2, 2},
        // A muted clip: the last chunk of each list grows, by its clip line and its "muted-clip" line.
        {"append", [](ProjectState& s, auto&) { s.regions.push_back(regionNumbered(kRegions)); }, 2, 0, 2, 2},
        // Every chunk from the place of the insert on holds other pieces now.
        {"insert in the middle",
         [](ProjectState& s, auto&) { s.regions.insert(s.regions.begin() + 1000, regionNumbered(kRegions + 1)); }, 1, 0,
         1, 10},
        // A muted clip: its clip line and its "muted-clip" line go.
        {"remove", [&](ProjectState& s, auto&) { s.regions.erase(s.regions.begin() + at(s, "region-10")); }, 2, 2, 0,
         16},
        {"move",
         [&](ProjectState& s, auto&) {
             const std::size_t from = at(s, "region-1501");
             const AudioRegion moved = s.regions[from];
             s.regions.erase(s.regions.begin() + from);
             s.regions.insert(s.regions.begin() + from + 200, moved);
         },
         2, 1, 1, 4},
        // The clips the move passed over are matched in order, so the runs take them out and
        // put them back (the ledger narrows such runs to the change): only how they rebuild
        // the body and which chunks stay shared are checked.
        {"undo the move", [](ProjectState& s, auto& was) { s = was[was.size() - 2]; }, kAny, kAny, kAny, 4},
    };

    ProjectState state = longList();
    std::vector<ProjectState> states{state};
    Bodies bodies(state);
    for (const Case& c : cases) {
        ProjectState next = state;
        c.edit(next, states);
        next.seal();
        expectStep(bodies.next(next), c.name, c.runs, c.removed, c.added, c.freshChunks);
        state = std::move(next);
        states.push_back(state);
    }
}

// A note edit in a long MIDI source: the source's group is one piece, but its lines are
// named one by one, so the runs hold the note lines that changed and not the group.
TEST(BodyChanges, ANoteEditChangesItsOwnLinesOfTheSourceGroup) {
    const auto noteAt = [](int n) {
        MidiNote note;
        note.id = EntityId("note-" + std::to_string(n));
        note.pitch = static_cast<std::uint8_t>(36 + n % 48);
        note.velocity = 100;
        note.start = 120u * static_cast<unsigned>(n);
        note.length = 120;
        return note;
    };
    ProjectState state;
    for (const char* id : {"source-1", "source-2"}) {
        MidiSource source;
        source.id = EntityId(id);
        source.lengthTicks = 3840 * 64;
        for (int n = 0; n < 600; ++n) source.notes.edit().notes.push_back(noteAt(n));
        ControllerLane lane;
        lane.controller = 1;
        lane.points.push_back({0, 64, 0.0});
        source.controllers.push_back(lane);
        state.midiSources.push_back(std::move(source));
    }
    state.seal();

    struct Case {
        const char* name;
        std::function<void(NoteItems&)> edit;
        std::size_t runs, removed, added;
    };
    const Case cases[] = {
        {"add one", [&](auto& notes) { notes.insert(notes.begin() + 300, noteAt(1000)); }, 1, 0, 1},
        {"change one", [](auto& notes) { notes[10].velocity = 7; }, 1, 1, 1},
        {"remove one", [](auto& notes) { notes.erase(notes.begin() + 450); }, 1, 1, 0},
        // The group reads as it did: only the source's "muted-note" lines change.
        {"mute one", [](auto& notes) { notes[20].muted = true; }, 1, 0, 1},
        {"bend one", [](auto& notes) { notes[599].bend.push_back({10, -0.0, 0.0}); }, 1, 1, 1},
        {"add at the front", [&](auto& notes) { notes.insert(notes.begin(), noteAt(1001)); }, 1, 0, 1},
        {"add at the end", [&](auto& notes) { notes.push_back(noteAt(1002)); }, 1, 0, 1},
    };
    Bodies bodies(state);
    for (const Case& c : cases) {
        ProjectState next = state;
        c.edit(next.midiSources[1].notes.edit().notes);
        next.seal();
        expectStep(bodies.next(next), c.name, c.runs, c.removed, c.added, kAny);
        state = std::move(next);
    }
}

} // namespace
