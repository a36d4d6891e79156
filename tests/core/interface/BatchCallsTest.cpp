/*
 * Groups edits into history entries through the C calls and checks how many appear, with which
 * label and origin. Commits inside a batch are gathered until the outermost end, which leaves one
 * entry unless a foreign commit splits them. Names come from the batch, from its first commit, or
 * from commit information given for a single edit. Tests count the entries beforehand, so the
 * first new one is at index `before`.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::testing::textOf;

class BatchCalls : public quorl::testing::InterfaceFixture {
protected:
    // This one commit leaves the project at revision 1, which the revisions expected below build
    // on.
    void SetUp() override { addTrack("track-1"); }
};

TEST_F(BatchCalls, NestedBatchBecomesOneEntryAtTheOutermostEndNamedByItsFirstCommit) {
    const std::uint64_t before = entries();
    quorl_project_begin_batch(&project, nullptr);
    quorl_project_begin_batch(&project, "Inner name is ignored");
    gain(-3.0, "native-ui.mixer");
    edit(SetTrackPan{EntityId("track-1"), 0.5}, "native-ui.other");
    EXPECT_EQ(entries(), before);

    EXPECT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Inner batch ended");
    // The inner end only steps out one level, and it reports 0 instead of the current revision.
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(entries(), before);

    EXPECT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Batch recorded");
    // SetUp's 1 plus two edits: each edit commits at once, and only its history entry waits for
    // the batch to end.
    EXPECT_EQ(result.revision, 3u);
    ASSERT_EQ(entries(), before + 1);
    const quorl_history_entry recorded = entry(before);
    EXPECT_EQ(textOf(recorded.label), "Volume");
    EXPECT_EQ(textOf(recorded.origin), "native-ui.mixer");
    EXPECT_EQ(recorded.is_head, 1);
    // The entry is named by the gain, but the ledger's head must hold the pan as well.
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
}

TEST_F(BatchCalls, EndingWithoutChangesOrWithoutABatchRecordsNothing) {
    const std::uint64_t before = entries();
    quorl_project_begin_batch(&project, "Gesture");
    EXPECT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Nothing changed");
    // An empty batch still ends with success and the current revision, while the failed call below
    // reports 0.
    EXPECT_EQ(result.revision, 1u);

    EXPECT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "No batch is open");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(quorl_project_end_batch(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(entries(), before);
}

TEST_F(BatchCalls, ForeignCommitSplitsAnOwnedBatchIntoThreeEntriesInOrder) {
    const std::uint64_t before = entries();
    quorl_project_begin_batch(&project, "Client step");
    quorl_project_set_batch_owner(&project, "api:Bot");
    // This gain has the owner's origin and the mute does not, so the mute ends the first part and
    // gets its own entry. The second gain opens another part under the batch's name.
    gain(-1.0, "api:Bot");
    edit(SetTrackMute{EntityId("track-1"), true}, "native-ui.mixer");
    gain(-2.0, "api:Bot");
    ASSERT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Batch recorded");

    ASSERT_EQ(entries(), before + 3);
    EXPECT_EQ(textOf(entry(before).label), "Client step");
    EXPECT_EQ(textOf(entry(before).origin), "api:Bot");
    EXPECT_EQ(textOf(entry(before + 1).label), "Mute");
    EXPECT_EQ(textOf(entry(before + 2).label), "Client step");
    EXPECT_TRUE(project.batch.owner.empty());
}

TEST_F(BatchCalls, OwnerSetWithNoBatchOpenDoesNotReachALaterBatch) {
    const std::uint64_t before = entries();
    quorl_project_set_batch_owner(&project, "api:Bot");
    quorl_project_begin_batch(&project, nullptr);
    // Had the owner stuck, this commit would be foreign to the batch.
    gain(-1.0, "native-ui.mixer");
    ASSERT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    ASSERT_EQ(entries(), before + 1);
    EXPECT_EQ(textOf(entry(before).origin), "native-ui.mixer");
}

TEST_F(BatchCalls, NextCommitInfoNamesOneCommitAndNullLeavesAPartUnset) {
    // The information is spent on one commit: the first gain takes the label, and the second is
    // "Volume" again.
    quorl_project_set_next_commit_info(&project, "Nudge Fader", nullptr);
    gain(-1.0);
    EXPECT_EQ(newestLabel(), "Nudge Fader");
    EXPECT_EQ(textOf(entry(entries() - 1).origin), "native-ui.c-api");
    gain(-2.0);
    EXPECT_EQ(newestLabel(), "Volume");

    quorl_project_set_next_commit_info(&project, nullptr, "api:Bot");
    gain(-3.0);
    EXPECT_EQ(newestLabel(), "Volume");
    EXPECT_EQ(textOf(entry(entries() - 1).origin), "api:Bot");
    // These calls have no expectations; returning from them with null arguments is the check.
    quorl_project_set_next_commit_info(nullptr, "x", "y");
    quorl_project_begin_batch(nullptr, "x");
    quorl_project_set_batch_owner(nullptr, "x");
    quorl_project_commit_with_info(nullptr, nullptr, nullptr, nullptr);
}

// What an edit run under its commit information does: a gain commit, or a refusal that commits
// nothing.
struct ScopedEdit {
    bool refuse;
    // Differs on each run, and its length sets the gain: "scoped-1" has 8 characters, so the edit
    // asks for -4 - 8 = -12.
    std::string key;
};

TEST_F(BatchCalls, CommitInfoTravelsWithItsEditAndAnEditThatCommitsNothingLeavesNoLabel) {
    int runs = 0;
    const auto run = [&](const quorl_commit_info* info, bool refuse) {
        // Lives only until this lambda returns, so the edit must run within the call below. The
        // edit captures nothing, as a plain C function pointer requires, and gets its data through
        // the context pointer.
        ScopedEdit scoped{refuse, "scoped-" + std::to_string(++runs)};
        quorl_project_commit_with_info(
            &project, info,
            [](quorl_project* p, void* context) {
                const auto& e = *static_cast<ScopedEdit*>(context);
                quorl_result result{};
                // A stale base revision is refused as a conflict before anything commits.
                const std::uint64_t base = e.refuse ? 0 : p->service.revision();
                // Base 0 is stale because SetUp has already moved the project to revision 1.
                quorl_project_set_track_gain(p, base, "track-1", -4.0 - static_cast<double>(e.key.size()), e.key.c_str(),
                                             &result);
            },
            &scoped);
    };
    const quorl_commit_info fader{"Nudge Fader", "api:Bot"};
    run(&fader, false);
    EXPECT_EQ(newestLabel(), "Nudge Fader");
    EXPECT_EQ(textOf(entry(entries() - 1).origin), "api:Bot");

    // Refused: the label goes with the edit, and the next commit is named by its own call.
    const std::uint64_t before = entries();
    const quorl_commit_info refused{"Refused Move", "api:Bot"};
    run(&refused, true);
    EXPECT_EQ(entries(), before);
    gain(-5.0);
    EXPECT_EQ(newestLabel(), "Volume");

    // What the older call set before is set again afterwards, for the commit it was meant for.
    quorl_project_set_next_commit_info(&project, "Parked", nullptr);
    run(&refused, true);
    gain(-6.0);
    EXPECT_EQ(newestLabel(), "Parked");
    // Null information leaves the naming to the edit itself; "Parked" was spent on the gain
    // before.
    run(nullptr, false);
    EXPECT_EQ(newestLabel(), "Volume");
}

} // namespace
