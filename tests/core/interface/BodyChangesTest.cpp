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
    constexpr std::size_t kAny = ~std::size_t{0};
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

    EncodeCache cache;
    ProjectState state = longList();
    std::vector<ProjectState> states{state};
    EncodeCache::Body body = ProjectFile::encodeBody(state, cache);
    std::vector<std::string> lines = linesOf(body);
    for (const Case& c : cases) {
        ProjectState next = state;
        c.edit(next, states);
        next.seal();
        const EncodeCache::Body after = ProjectFile::encodeBody(next, cache);
        const std::vector<ProjectLedger::LineRun> runs = quorl::interface::changedRuns(body, after);

        std::vector<std::string> rebuilt;
        std::size_t from = 0, removed = 0, added = 0;
        for (const ProjectLedger::LineRun& run : runs) {
            ASSERT_GE(run.start, from) << c.name;
            ASSERT_LE(run.start + run.removed, lines.size()) << c.name;
            rebuilt.insert(rebuilt.end(), lines.begin() + static_cast<std::ptrdiff_t>(from),
                           lines.begin() + static_cast<std::ptrdiff_t>(run.start));
            rebuilt.insert(rebuilt.end(), run.lines.begin(), run.lines.end());
            from = run.start + run.removed;
            removed += run.removed;
            added += run.lines.size();
        }
        rebuilt.insert(rebuilt.end(), lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
        const std::vector<std::string> now = freshLines(next);
        EXPECT_EQ(rebuilt, now) << c.name;
        EXPECT_EQ(linesOf(after), now) << c.name;
        if (c.runs != kAny) {
            EXPECT_EQ(runs.size(), c.runs) << c.name;
            EXPECT_EQ(removed, c.removed) << c.name;
            EXPECT_EQ(added, c.added) << c.name;
        }
        EXPECT_EQ(freshChunks(body, after), c.freshChunks) << c.name;

        state = std::move(next);
        states.push_back(state);
        body = after;
        lines = now;
    }
}

} // namespace
