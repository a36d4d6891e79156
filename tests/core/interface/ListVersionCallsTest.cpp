// The list versions of a snapshot and the places a commit changed, and the region views that
// a commit of a few clips rebuilds at those clips alone.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/interface/SnapshotHandle.h"

namespace {

using namespace quorl::domain;

// Clips go in track by track, so clip c of track t sits at list position t * 4 + c:
// "audio-region-1-2" is at 6 and "audio-region-2-1" at 9. The tests below use these positions as
// plain numbers, so a change to either loop count or to the order of the pushes moves them. Starts
// lie 48000 apart and lengths are 4800, so the clips of a track do not overlap.
ProjectState song() {
    ProjectState s;
    s.assets.push_back({EntityId("audio-asset-1"), "/media/take.wav", 48000, 2, 48000});
    for (int t = 0; t < 3; ++t) {
        Track track;
        track.id = EntityId("track-" + std::to_string(t));
        s.tracks.push_back(track);
        for (int c = 0; c < 4; ++c) {
            AudioRegion region;
            region.id = EntityId("audio-region-" + std::to_string(t) + "-" + std::to_string(c));
            region.trackId = track.id;
            region.assetId = EntityId("audio-asset-1");
            region.start = 48000ull * static_cast<std::uint64_t>(c);
            region.length = 4800;
            s.regions.push_back(region);
        }
    }
    return s;
}

using Snapshot = std::unique_ptr<quorl_snapshot, void (*)(quorl_snapshot*)>;

class ListVersions : public ::testing::Test {
protected:
    // The ledger is made from the body the project already holds, so the project has to be
    // constructed first.
    ListVersions() : project(std::make_unique<quorl_project>(quorl::application::ProjectSnapshot{1, song()})) {
        project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    }
    // Ownership passes to the returned pointer, which calls quorl_snapshot_destroy when it goes
    // out of scope. If the create call fails and leaves raw null, the unique_ptr never calls its
    // deleter.
    Snapshot take() {
        quorl_snapshot* raw = nullptr;
        quorl_result result{};
        EXPECT_EQ(quorl_project_snapshot_create(project.get(), &raw, &result), QUORL_STATUS_OK);
        return Snapshot(raw, quorl_snapshot_destroy);
    }
    // The struct starts zeroed, so a correct size afterwards shows that the call filled it in.
    static quorl_list_version version(const quorl_snapshot* snapshot, std::uint32_t list) {
        quorl_list_version out{};
        EXPECT_EQ(quorl_snapshot_list_version(snapshot, list, &out), QUORL_STATUS_OK) << list;
        EXPECT_EQ(out.size, sizeof out);
        return out;
    }
    // Asks twice: first with no buffer and capacity 0, to learn the total, then with a buffer of
    // exactly that length. The second call passes null for the total, so this helper also checks
    // that the total is optional.
    static std::vector<std::uint64_t> changedAt(const quorl_snapshot* snapshot, std::uint32_t list) {
        std::uint64_t total = 0;
        EXPECT_EQ(quorl_snapshot_list_changed_at(snapshot, list, nullptr, 0, &total), QUORL_STATUS_OK);
        std::vector<std::uint64_t> positions(static_cast<std::size_t>(total));
        EXPECT_EQ(quorl_snapshot_list_changed_at(snapshot, list, positions.data(), total, nullptr), QUORL_STATUS_OK);
        return positions;
    }
    std::uint64_t revision() const { return project->service.revision(); }

    std::unique_ptr<quorl_project> project;
};

// Three snapshots with one commit between each pair. Each list carries its own version, and
// changed_since names the version the changed places are counted from, so a reader who holds that
// version needs to look at those places alone.
TEST_F(ListVersions, ACommitNamesTheListsAndPlacesItChanged) {
    const Snapshot first = take();
    const quorl_list_version tracks = version(first.get(), QUORL_SNAPSHOT_LIST_TRACKS);
    const quorl_list_version regions = version(first.get(), QUORL_SNAPSHOT_LIST_REGIONS);
    EXPECT_EQ(tracks.count, 3u);
    EXPECT_EQ(regions.count, 12u);
    EXPECT_NE(tracks.version, 0u);
    EXPECT_NE(tracks.shape_version, 0u);

    // The gain commit touches one track and no clip: the track list gets a new version and the
    // region list keeps its old one.
    quorl_result result{};
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), revision(), "track-1", -6.0, "gain", &result),
              QUORL_STATUS_OK)
        << result.message;
    const Snapshot second = take();
    const quorl_list_version gained = version(second.get(), QUORL_SNAPSHOT_LIST_TRACKS);
    EXPECT_NE(gained.version, tracks.version);
    EXPECT_EQ(gained.shape_version, tracks.shape_version) << "a gain leaves the ids and their order";
    EXPECT_EQ(gained.changed_since, tracks.version);
    EXPECT_EQ(changedAt(second.get(), QUORL_SNAPSHOT_LIST_TRACKS), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(version(second.get(), QUORL_SNAPSHOT_LIST_REGIONS).version, regions.version);

    // Third track, second clip: 2 * 4 + 1 = 9, the one position expected below.
    const char* clip = "audio-region-2-1";
    ASSERT_EQ(quorl_project_set_clips_muted(project.get(), revision(), &clip, 1, true, "mute", &result),
              QUORL_STATUS_OK)
        << result.message;
    const Snapshot third = take();
    const quorl_list_version muted = version(third.get(), QUORL_SNAPSHOT_LIST_REGIONS);
    // The base is the region version of the first snapshot, since the gain commit in between left
    // that list as it was.
    EXPECT_EQ(muted.changed_since, regions.version);
    EXPECT_EQ(changedAt(third.get(), QUORL_SNAPSHOT_LIST_REGIONS), (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(version(third.get(), QUORL_SNAPSHOT_LIST_TRACKS).version, gained.version);
}

TEST_F(ListVersions, AListItDoesNotNameOrANullSnapshotIsRefusedWithoutWriting) {
    const Snapshot snapshot = take();
    // None of these numbers names a list, whether below, just above or far above the valid ones.
    for (const std::uint32_t list : {0u, 8u, 99u}) {
        quorl_list_version out;
        // Every byte is 0x5A beforehand, so a size that still reads 0x5A5A5A5A shows the refused
        // call did not touch it. The total of 7 below does the same job for the second call.
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(quorl_snapshot_list_version(snapshot.get(), list, &out), QUORL_STATUS_NOT_FOUND) << list;
        EXPECT_EQ(out.size, 0x5A5A5A5Au) << list;
        std::uint64_t total = 7;
        EXPECT_EQ(quorl_snapshot_list_changed_at(snapshot.get(), list, nullptr, 0, &total), QUORL_STATUS_NOT_FOUND);
        EXPECT_EQ(total, 7u);
    }
    quorl_list_version out{};
    EXPECT_EQ(quorl_snapshot_list_version(nullptr, QUORL_SNAPSHOT_LIST_TRACKS, &out), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_list_version(snapshot.get(), QUORL_SNAPSHOT_LIST_TRACKS, nullptr), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_snapshot_list_changed_at(nullptr, QUORL_SNAPSHOT_LIST_TRACKS, nullptr, 0, nullptr),
              QUORL_STATUS_NOT_FOUND);
}

TEST_F(ListVersions, AClipEditRebuildsTheViewOfThatClipAlone) {
    ASSERT_EQ(quorl_project_timeline_region_count(project.get()), 12u);
    // Views are compared by the address of their id text as well as by value: the same address
    // after an edit means the view was kept, where equal text alone would also fit a rebuilt one.
    auto viewAt = [&](std::uint64_t index) {
        quorl_region_view view{};
        EXPECT_EQ(quorl_project_timeline_region_at(project.get(), index, &view), QUORL_STATUS_OK);
        return view;
    };
    // Position 3 is the last clip of the first track, which no mute in this test touches.
    const quorl_region_view untouched = viewAt(3);
    quorl_result result{};
    const char* clip = "audio-region-1-2";
    ASSERT_EQ(quorl_project_set_clips_muted(project.get(), revision(), &clip, 1, true, "mute", &result),
              QUORL_STATUS_OK)
        << result.message;
    // The edited clip is at 1 * 4 + 2 = 6.
    EXPECT_EQ(viewAt(6).muted, 1);
    // The other views were kept where they were, not built again.
    EXPECT_EQ(viewAt(3).id.data, untouched.id.data);
    EXPECT_EQ(viewAt(3).muted, 0);

    // An undo brings back clips the views were not built from last: only the one that differs
    // from what they were built from is built again.
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(viewAt(6).muted, 0);
    EXPECT_EQ(viewAt(3).id.data, untouched.id.data);
    ASSERT_EQ(quorl_project_set_clips_muted(project.get(), revision(), &clip, 1, true, "mute-again", &result),
              QUORL_STATUS_OK)
        << result.message;

    // A track moved in the order rebuilds them all, with the new track positions.
    ASSERT_EQ(quorl_project_move_track(project.get(), revision(), "track-2", 0, "move", &result), QUORL_STATUS_OK)
        << result.message;
    // The track order is now track-2, track-0, track-1. View 9 belongs to track-2 and gets index
    // 0, view 3 belongs to track-0 and moves from 0 to 1. The clips keep their own positions, so
    // view 6 is still the muted one.
    EXPECT_EQ(viewAt(9).track_index, 0u);
    EXPECT_EQ(viewAt(3).track_index, 1u);
    EXPECT_EQ(viewAt(6).muted, 1);
}

} // namespace
