#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectLedger.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;

class CommitRecord : public quorl::testing::InterfaceFixture {
protected:
    // The body of the current state, written from scratch.
    std::vector<std::string> freshBody() {
        auto access = project.service.snapshot(project.principal);
        return ProjectLedger::bodyOf(ProjectFile::encode(access.snapshot, nullptr));
    }
};

// Commits record only the pieces that changed; the history must be the one whole bodies
// give: the same head body after every step and, replayed through commit(), the same ids.
TEST_F(CommitRecord, ChangedPiecesGiveTheHistoryOfWholeBodies) {
    addTrack("track-1");
    addTrack("track-2");
    edit(ImportAudioAsset{AudioAsset{EntityId("asset-1"), "/media/a.wav", 48000, 2, 480000}});
    for (int step = 0; step < 60; ++step) {
        switch (step % 7) {
        case 6: gain(step % 14 == 6 ? -0.0 : 0.0); break; // equal numbers, different texts
        case 0: gain(-0.5 * step); break;
        case 1: {
            AudioRegion region;
            region.id = EntityId("region-" + std::to_string(step));
            region.trackId = EntityId(step % 2 ? "track-1" : "track-2");
            region.assetId = EntityId("asset-1");
            region.start = 1000u * static_cast<unsigned>(step);
            region.length = 100;
            edit(AddAudioRegion{region});
            break;
        }
        case 2: edit(RenameTrack{EntityId("track-2"), "Name " + std::to_string(step)}); break;
        case 3: edit(MoveTrack{EntityId("track-1"), static_cast<std::uint64_t>(step % 2)}); break;
        case 4: edit(RemoveAudioRegion{EntityId("region-" + std::to_string(step - 3))}); break;
        default: edit(SetTrackMute{EntityId("track-1"), step % 4 == 1}); break;
        }
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
    }

    // Replay the linear history with whole bodies: every id must come out the same.
    const auto& commits = project.ledger->commits;
    ProjectLedger replay(*project.ledger->bodyAt(commits[0].id), commits[0].label, commits[0].origin, commits[0].time);
    ASSERT_EQ(replay.head, commits[0].id);
    for (std::size_t i = 1; i < commits.size(); ++i) {
        ASSERT_TRUE(replay.commit(*project.ledger->bodyAt(commits[i].id), commits[i].label, commits[i].origin,
                                  commits[i].time));
        ASSERT_EQ(replay.commits.back(), commits[i]) << "commit " << i;
    }
}

// Edits that change pieces far apart (an audio track's own line, its output and its input
// lines around everything else), removals and reorders, each undone before the next, more
// often than recorded bodies are kept: every head body and every id must still be the one
// whole bodies give.
TEST_F(CommitRecord, EditsEachUndoneGiveTheHistoryOfWholeBodies) {
    addTrack("track-1");
    addTrack("track-2");
    edit(ImportAudioAsset{AudioAsset{EntityId("asset-1"), "/media/a.wav", 48000, 2, 480000}});
    for (int i = 0; i < 6; ++i) {
        AudioRegion region;
        region.id = EntityId("region-" + std::to_string(i));
        region.trackId = EntityId(i % 2 ? "track-1" : "track-2");
        region.assetId = EntityId("asset-1");
        region.start = 1000u * static_cast<unsigned>(i);
        region.length = 100;
        edit(AddAudioRegion{region});
    }
    for (int step = 0; step < 80; ++step) {
        const std::string id = "track-new-" + std::to_string(step);
        switch (step % 4) {
        case 0: edit(AddTrack{EntityId(id), "Audio " + std::to_string(step), kTrackKindTrack, 1, false}); break;
        case 1: edit(AddTrack{EntityId(id), "Notes " + std::to_string(step), kTrackKindTrack, 0, true}); break;
        case 2: edit(MoveTrack{EntityId("track-2"), 0}); break;
        default: edit(RemoveAudioRegion{EntityId("region-" + std::to_string(step % 6))}); break;
        }
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
        ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
        if (step % 3 == 0) edit(SetTrackMute{EntityId("track-1"), step % 2 == 0}); // and one kept
    }

    // Every commit made again through commit() with its whole body, on its own parent and
    // with only the commits before it known, is the same commit.
    const auto& commits = project.ledger->commits;
    for (std::size_t i = 1; i < commits.size(); ++i) {
        ProjectLedger fresh = *project.ledger;
        for (std::size_t later = i; later < commits.size(); ++later) fresh.index.erase(commits[later].id);
        ASSERT_TRUE(fresh.moveHead(commits[i].parent)) << "commit " << i;
        ASSERT_TRUE(fresh.commit(*project.ledger->bodyAt(commits[i].id), commits[i].label, commits[i].origin,
                                 commits[i].time));
        EXPECT_EQ(fresh.commits.back(), commits[i]) << "commit " << i;
    }
}

// After the head moves (undo), the next commit starts from the ledger's own head body.
TEST_F(CommitRecord, ACommitAfterUndoDiffsAgainstTheNewHead) {
    addTrack("track-1");
    gain(-3.0);
    gain(-6.0);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK) << result.message;
    edit(RenameTrack{EntityId("track-1"), "Lead"});
    EXPECT_EQ(project.ledger->headBody, freshBody());
    EXPECT_EQ(*project.ledger->bodyAt(project.ledger->head), freshBody());
}

} // namespace
