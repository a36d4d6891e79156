/*
 * Checks how an edit travels from a transaction into the project's state, its history ledger and
 * the C result. Tests build commands, and run wraps them in a transaction and commits it against
 * the revision the test names, leaving the answer in result. A new project is at revision 0 with
 * one root entry in its ledger, so n recorded edits make n + 1 entries. Later tests open a batch
 * by hand to see which commits it holds and which split it, and the last group checks the status
 * mapping by itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/interface/CommitPath.h"

namespace {

using namespace quorl::domain;
using quorl::application::ApplyResult;
using quorl::interface::commit;
using quorl::interface::mapApply;
using quorl::interface::transaction;

class CommitPath : public ::testing::Test {
protected:
    // Base and key are left to the test, so that it can send a stale revision or repeat a key on
    // purpose.
    quorl_status run(std::vector<Command> commands, std::string key, std::uint64_t base,
                     std::string origin = "native-ui.c-api") {
        return commit(project, transaction(project, base, std::move(key), std::move(commands), std::move(origin)),
                      &result);
    }
    quorl_status addTrack(const std::string& id, std::string key, std::uint64_t base,
                          std::string origin = "native-ui.c-api") {
        return run({AddTrack{EntityId(id), "Track " + id}}, std::move(key), base, std::move(origin));
    }
    static Command gain(const std::string& id, double db) { return SetTrackGain{EntityId(id), db}; }

    std::size_t entries() const { return project.ledger->commits.size(); }
    // The root entry is there from the start, so back() is valid even before the first commit.
    const quorl::adapters::LedgerCommit& newest() const { return project.ledger->commits.back(); }

    quorl_project project;
    quorl_result result{};
};

TEST_F(CommitPath, CommittedEditBecomesOneLabelledEntryAtTheHead) {
    // Copied, because the commit moves the head on to the new entry.
    const std::string root = project.ledger->head;
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    EXPECT_EQ(result.size, 280u);
    EXPECT_EQ(result.revision, 1u);
    EXPECT_EQ(result.replayed, 0);
    EXPECT_STREQ(result.message, "Transaction committed");

    ASSERT_EQ(entries(), 2u);
    EXPECT_EQ(newest().label, "New Track");
    EXPECT_EQ(newest().origin, "native-ui.c-api");
    EXPECT_EQ(newest().parent, root);
    EXPECT_EQ(project.ledger->head, newest().id);
    // The ledger holds the text of its head entry, which has to equal the project's present text
    // after a recorded commit.
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
    bool named = false;
    for (const std::string& line : std::as_const(project.ledger->headBody)) named = named || line.find("track-1") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(CommitPath, StaleBaseRevisionIsAConflictWithTheCurrentRevisionAndNoEntry) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    // The key is new, so this can't be a replay: base 0 no longer matches revision 1.
    EXPECT_EQ(addTrack("track-2", "k2", 0), QUORL_STATUS_CONFLICT);
    EXPECT_EQ(result.status, 3u);
    EXPECT_EQ(result.revision, 1u);
    EXPECT_STREQ(result.message, "Expected project revision does not match the authoritative revision");
    EXPECT_EQ(entries(), 2u);
}

TEST_F(CommitPath, RepeatedKeyReplaysWithTheFirstRevisionAndRecordsNothing) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    ASSERT_EQ(addTrack("track-2", "k2", 1), QUORL_STATUS_OK);
    // Sent again with its old base 0 while the project is at 2. The key has to be recognised
    // before the base is compared, or this would be a conflict; the answer gives revision 1, the
    // one the first commit produced.
    EXPECT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, 1u);
    EXPECT_STREQ(result.message, "Previously committed transaction replayed");
    EXPECT_EQ(entries(), 3u);
    EXPECT_EQ(project.service.revision(), 2u);

    // A key stays bound to its first transaction: other content under it is refused even though
    // base 2 is current.
    EXPECT_EQ(addTrack("track-9", "k1", 2), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Idempotency key was already used with a different transaction");
    EXPECT_EQ(result.replayed, 0);
    EXPECT_EQ(entries(), 3u);
}

TEST_F(CommitPath, RefusedChangeIsInvalidWithTheModelsTextAndLeavesEverything) {
    // A separate copy, so the comparison below is with the text as it stood before the refusal.
    const std::vector<std::string> before = project.ledger->headBody.toVector();
    EXPECT_EQ(run({gain("missing", -3.0)}, "k1", 0), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track does not exist");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(project.ledger->headBody, before);
    EXPECT_EQ(project.service.revision(), 0u);
}

TEST_F(CommitPath, CommitThatLeavesTheTextUnchangedAddsNoEntry) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    // A gain of 0.0 leaves the new track's text as it was, so revision and history part ways:
    // revision 2, but still just the root and one edit.
    EXPECT_EQ(run({gain("track-1", 0.0)}, "k2", 1), QUORL_STATUS_OK);
    EXPECT_EQ(result.revision, 2u);  // the service still commits a new revision
    EXPECT_EQ(entries(), 2u);
}

// Until the engine runs nothing drains the bridge: a queued batch would fill its ring
// and a track without a runtime target would refuse every fader edit.
TEST_F(CommitPath, DormantPortCommitsMixerEditsWithoutQueueingThem) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    ASSERT_EQ(run({gain("track-1", -3.0), SetTrackMute{EntityId("track-1"), true}}, "k2", 1), QUORL_STATUS_OK);
    // Room for the drain to write into; a count of 0 shows that neither the gain nor the mute was
    // queued.
    quorl::realtime::RuntimeCommitBatch drained[4];
    EXPECT_EQ(project.engine.bridge->drain(drained).count, 0u);
    // Gain and mute share one transaction and therefore one entry, which carries the gain's label.
    EXPECT_EQ(newest().label, "Volume");
}

TEST_F(CommitPath, NextCommitInfoWaitsThroughARefusalAndIsUsedOnce) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    // These take the place of the label derived from the commands and of the origin given in the
    // transaction.
    project.nextCommit = {"Nudge Fader", "api:Mixer Bot"};
    // A refusal must not use them up, or the retry would be recorded under the default label and
    // origin.
    ASSERT_EQ(run({gain("missing", -1.0)}, "k2", 1), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(project.nextCommit.label, "Nudge Fader");

    ASSERT_EQ(run({gain("track-1", -1.0)}, "k3", 1), QUORL_STATUS_OK);
    EXPECT_EQ(newest().label, "Nudge Fader");
    EXPECT_EQ(newest().origin, "api:Mixer Bot");
    EXPECT_TRUE(project.nextCommit.label.empty() && project.nextCommit.origin.empty());

    ASSERT_EQ(run({gain("track-1", -2.0)}, "k4", 2), QUORL_STATUS_OK);
    EXPECT_EQ(newest().label, "Volume");
    EXPECT_EQ(newest().origin, "native-ui.c-api");
}

TEST_F(CommitPath, ForeignCommitSplitsAnOwnedBatchAndTheOwnerContinuesIt) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    // Opens a batch by hand: depth 1, no label or origin yet, nothing pending, owned by "api:Bot".
    project.batch = {1, "", "", false, "api:Bot"};

    ASSERT_EQ(run({gain("track-1", -3.0)}, "k2", 1, "api:Bot"), QUORL_STATUS_OK);
    EXPECT_EQ(entries(), 2u);  // held in the batch
    EXPECT_TRUE(project.batch.pending);
    EXPECT_EQ(project.batch.label, "Volume");
    EXPECT_EQ(project.batch.origin, "api:Bot");

    // The other origin first causes the held gain to be written as commits[2], then gets its own
    // entry, commits[3], with that one as parent. The depth stays 1, so the batch is still open to
    // its owner.
    ASSERT_EQ(run({SetTrackMute{EntityId("track-1"), true}}, "k3", 2, "native-ui.mixer"), QUORL_STATUS_OK);
    ASSERT_EQ(entries(), 4u);
    const auto& commits = project.ledger->commits;
    EXPECT_EQ(commits[2].label, "Volume");
    EXPECT_EQ(commits[2].origin, "api:Bot");
    EXPECT_EQ(commits[3].label, "Mute");
    EXPECT_EQ(commits[3].origin, "native-ui.mixer");
    EXPECT_EQ(commits[3].parent, commits[2].id);
    EXPECT_FALSE(project.batch.pending);
    EXPECT_EQ(project.batch.depth, 1);

    // The owner named through the next-commit origin continues the batch.
    project.nextCommit = {"", "api:Bot"};
    // Without the origin set above, the default one from run would make this a foreign commit with
    // its own entry.
    ASSERT_EQ(run({SetTrackPan{EntityId("track-1"), 0.5}}, "k4", 3), QUORL_STATUS_OK);
    EXPECT_EQ(entries(), 4u);
    EXPECT_TRUE(project.batch.pending);
}

// Folding a foreign commit into the owner's step would merge two callers' changes
// into one history entry even when the batch holds nothing yet.
TEST_F(CommitPath, ForeignCommitIntoAnEmptyOwnedBatchIsItsOwnEntry) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    project.batch = {1, "", "", false, "api:Bot"};
    // The default origin of run is not the owner's, and an empty batch has nothing to flush: root,
    // track and this gain make 3 entries.
    ASSERT_EQ(run({gain("track-1", -3.0)}, "k2", 1), QUORL_STATUS_OK);
    EXPECT_EQ(entries(), 3u);
    EXPECT_EQ(newest().label, "Volume");
    EXPECT_FALSE(project.batch.pending);
    EXPECT_TRUE(project.batch.label.empty());
}

TEST_F(CommitPath, ForeignCommitFlushesTheBatchEvenWhenItIsRefused) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    project.batch = {1, "", "", false, "api:Bot"};
    ASSERT_EQ(run({gain("track-1", -3.0)}, "k2", 1, "api:Bot"), QUORL_STATUS_OK);
    ASSERT_EQ(entries(), 2u);

    // The flush does not depend on the outcome, so the third entry is the held gain and not the
    // refused edit.
    EXPECT_EQ(run({gain("missing", -1.0)}, "k3", 2), QUORL_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(entries(), 3u);
    EXPECT_EQ(newest().label, "Volume");
    EXPECT_EQ(newest().origin, "api:Bot");
    EXPECT_FALSE(project.batch.pending);
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
}

TEST_F(CommitPath, UnnamedPendingBatchIsRecordedAsEditByItsOwner) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    project.batch = {1, "", "", false, "api:Bot"};
    ASSERT_EQ(run({gain("track-1", -3.0)}, "k2", 1, "api:Bot"), QUORL_STATUS_OK);
    // Leaves work pending without names, so the flush has to fall back to "Edit" and to the
    // batch's owner.
    project.batch.label.clear();
    project.batch.origin.clear();
    ASSERT_EQ(run({SetTrackMute{EntityId("track-1"), true}}, "k3", 2), QUORL_STATUS_OK);
    ASSERT_EQ(entries(), 4u);
    EXPECT_EQ(project.ledger->commits[2].label, "Edit");
    EXPECT_EQ(project.ledger->commits[2].origin, "api:Bot");
}

TEST_F(CommitPath, EveryOriginJoinsABatchWithoutOwner) {
    ASSERT_EQ(addTrack("track-1", "k1", 0), QUORL_STATUS_OK);
    project.batch = {1, "", "", false, ""};
    ASSERT_EQ(run({gain("track-1", -3.0)}, "k2", 1, "native-ui.mixer"), QUORL_STATUS_OK);
    // Without an owner no origin counts as foreign, so this commit joins the batch instead of
    // splitting it.
    ASSERT_EQ(run({SetTrackMute{EntityId("track-1"), true}}, "k3", 2, "api:Bot"), QUORL_STATUS_OK);
    EXPECT_EQ(entries(), 2u);
    EXPECT_TRUE(project.batch.pending);
    EXPECT_EQ(project.batch.label, "Volume");  // the first step names the batch
    EXPECT_EQ(project.batch.origin, "native-ui.mixer");
}

TEST_F(CommitPath, BuildersFillTheTransactionUnderTheHandlesPrincipal) {
    // Building does not compare revisions: 7 is stored as given while the project is at 0. The
    // single command becomes a list of one.
    const auto one = transaction(project, 7, "key-1", AddTrack{EntityId("t"), "T"});
    EXPECT_EQ(one.principal.value(), "native-ui");
    EXPECT_EQ(one.origin, "native-ui.c-api");
    EXPECT_EQ(one.idempotencyKey, "key-1");
    EXPECT_EQ(one.expectedRevision, 7u);
    ASSERT_EQ(one.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AddTrack>(one.commands[0]));

    const auto many = transaction(project, 3, "key-2", {SetTempo{90.0}, SetMeter{3, 4}}, "native-ui.arrangement");
    EXPECT_EQ(many.origin, "native-ui.arrangement");
    EXPECT_EQ(many.commands.size(), 2u);
}

// Pairs a service status with the public status expected for it. The two numberings differ, 1
// becoming 3 and 2 becoming 1, so a cast can't replace the mapping.
struct MapCase {
    std::uint32_t applyStatus;
    bool replayed;
    quorl_status status;
};

class StatusMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(StatusMapping, MapsTheServiceStatusAndCopiesTheRest) {
    const auto [applyStatus, replayed, status] = GetParam();
    quorl_result filled;
    // Fills the struct with junk first, so that a checked field left unwritten shows up as a wrong
    // value.
    std::memset(&filled, 0xAB, sizeof filled);
    EXPECT_EQ(mapApply(ApplyResult{applyStatus, 12, "Said so", replayed}, &filled), status);
    EXPECT_EQ(filled.size, 280u);
    EXPECT_EQ(filled.status, status);
    EXPECT_EQ(filled.revision, 12u);
    EXPECT_EQ(filled.replayed, replayed ? 1 : 0);
    EXPECT_STREQ(filled.message, "Said so");
    // The result pointer is optional: with null the mapped status is still returned.
    EXPECT_EQ(mapApply(ApplyResult{applyStatus, 12, "Said so", replayed}, nullptr), status);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusMapping,
                         ::testing::Values(MapCase{0, false, 0}, MapCase{0, true, 0}, MapCase{1, false, 3},
                                           MapCase{2, false, 1}, MapCase{3, false, 4}, MapCase{4, false, 5},
                                           MapCase{7, false, 8}),
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                             // Test names must be unique within the suite, and status 0 occurs
                             // twice, so its replayed row becomes "Service0Replayed".
                             return "Service" + std::to_string(info.param.applyStatus) +
                                    (info.param.replayed ? "Replayed" : "");
                         });

} // namespace
