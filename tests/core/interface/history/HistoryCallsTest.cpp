/*
 * Checks undo, redo, checkout and checkpoints through the C interface, on a history that is a tree
 * of commits with one head. Most tests build a short chain with addTrack and gain, move the head,
 * and then compare three things that must agree: the head id, the track's gain and the reported
 * revision. Entries are addressed by index in the order they were committed, with the root at 0,
 * so index 1 is the added track and index 2 the first gain change. Refused calls are checked for
 * their status and message, and many also for leaving state and head alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::testing::failPublication;
using quorl::testing::textOf;

// Adds nothing to the fixture, which holds the project by value here, hence &project in the calls.
class HistoryCalls : public quorl::testing::InterfaceFixture {};

TEST_F(HistoryCalls, NewProjectListsItsRootAndHasNothingToUndoOrRedo) {
    ASSERT_EQ(entries(), 1u);
    const quorl_history_entry root = entry(0);
    EXPECT_EQ(root.size, 96u);
    EXPECT_EQ(textOf(root.label), "New project");
    EXPECT_EQ(textOf(root.origin), "system");
    // A null parent id marks the root; the other entries have a parent to undo to.
    EXPECT_EQ(root.parent_id.data, nullptr);
    EXPECT_EQ(root.depth, 0u);
    EXPECT_EQ(root.child_count, 0u);
    EXPECT_EQ(root.is_head, 1);
    EXPECT_EQ(textOf(root.id), head());

    EXPECT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Nothing to undo");
    EXPECT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Nothing to redo");
    EXPECT_EQ(quorl_project_history_redo_target(&project).data, nullptr);

    quorl_history_entry untouched{};
    // An arbitrary mark: a lookup past the end must leave the caller's struct as it was.
    untouched.size = 7;
    EXPECT_EQ(quorl_project_history_at(&project, 1, &untouched), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(untouched.size, 7u);
    EXPECT_EQ(quorl_project_history_at(&project, 0, nullptr), QUORL_STATUS_NOT_FOUND);
    EXPECT_EQ(quorl_project_history_count(nullptr), 0u);
    EXPECT_EQ(quorl_project_history_head(nullptr).data, nullptr);
    // A null project is refused, yet the result is still filled in, so the caller gets a message.
    EXPECT_EQ(quorl_project_undo(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project is required");
    EXPECT_EQ(quorl_project_redo(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
}

TEST_F(HistoryCalls, UndoAndRedoWalkBetweenTwoCommitsWithNewRevisions) {
    addTrack("track-1");
    gain(-6.0);
    const std::string a = textOf(entry(1).id);
    const std::string b = textOf(entry(2).id);

    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "History restored");
    // Moving through history counts as a new revision and never goes back to an old number: the
    // two commits made 1 and 2, the undo makes 3 and the redo 4.
    EXPECT_EQ(result.revision, 3u);
    EXPECT_EQ(head(), a);
    EXPECT_EQ(currentGain(), 0.0);
    EXPECT_EQ(textOf(quorl_project_history_redo_target(&project)), b);

    ASSERT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_OK);
    EXPECT_EQ(result.revision, 4u);
    EXPECT_EQ(head(), b);
    EXPECT_EQ(currentGain(), -6.0);
    // The ledger keeps the body of its head, and after a walk it has to equal the live project's
    // body.
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
    // Still the root and two commits: undo and redo move the head without adding entries.
    EXPECT_EQ(entries(), 3u);
}

TEST_F(HistoryCalls, CommitAfterUndoBranchesAndRedoLeadsIntoTheNewBranch) {
    addTrack("track-1");
    gain(-6.0);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    // After the undo the head is the track commit, so the next gain change becomes its second
    // child.
    const std::string a = head();
    gain(-12.0);
    // Index 3 is the new commit, because the undone one keeps its place at index 2. Its depth is
    // 2, the same as its sibling's, since depth counts steps from the root.
    const quorl_history_entry c = entry(3);
    EXPECT_EQ(textOf(c.parent_id), a);
    EXPECT_EQ(c.depth, 2u);
    EXPECT_EQ(entry(1).child_count, 2u);

    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    // Entry 1 now has two children, and redo picks the branch that was just left, not the older
    // one.
    EXPECT_EQ(textOf(quorl_project_history_redo_target(&project)), textOf(c.id));
    ASSERT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_OK);
    EXPECT_EQ(currentGain(), -12.0);

    // The other branch stays reachable by checkout.
    ASSERT_EQ(quorl_project_history_checkout(&project, textOf(entry(2).id).c_str(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(currentGain(), -6.0);
    int heads = 0;
    // Adding up the flags shows that exactly one entry is the head, wherever the branches lie.
    for (std::uint64_t i = 0; i < entries(); ++i) heads += entry(i).is_head;
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(entry(2).is_head, 1);
}

TEST_F(HistoryCalls, CheckoutRefusalsLeaveStateAndHeadAlone) {
    addTrack("track-1");
    const std::string before = head();
    // One refusal or no-op per row. Refusals report revision 0, while checking out the current
    // head succeeds and reports the unchanged revision 1.
    struct Case {
        const char* id;
        quorl_status status;
        std::uint64_t revision;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {nullptr, QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and history entry are required"},
             {"", QUORL_STATUS_INVALID_ARGUMENT, 0, "Project and history entry are required"},
             {before.c_str(), QUORL_STATUS_OK, 1, "Already at that point"},
             {"000000000000", QUORL_STATUS_NOT_FOUND, 0, "History entry does not exist"},
         }) {
        EXPECT_EQ(quorl_project_history_checkout(&project, c.id, &result), c.status) << c.message;
        EXPECT_EQ(result.revision, c.revision) << c.message;
        EXPECT_STREQ(result.message, c.message);
    }
    EXPECT_EQ(quorl_project_history_checkout(nullptr, "x", &result), QUORL_STATUS_INVALID_ARGUMENT);
    // Still the revision of the one commit, so even the successful checkout of the current head
    // did not count as a change.
    EXPECT_EQ(project.service.revision(), 1u);
    EXPECT_EQ(head(), before);
}

TEST_F(HistoryCalls, BodyThatCannotBeDecodedIsReportedAndChangesNothing) {
    addTrack("track-1");
    gain(-6.0);
    // A damaged stored line in the undo target's change.
    ASSERT_FALSE(project.ledger->commits[1].hunks.empty());
    // commits[1] is the track commit, which the undo below has to rebuild. The assertion before it
    // keeps hunks[0] in range.
    project.ledger->commits[1].hunks[0].lines = {"not a project record"};
    // Read back as from disk: nothing of the session's walk is remembered, so the undo
    // target is rebuilt from the stored lines.
    project.historyStates.clear();
    quorl::adapters::ProjectLedger fresh = *project.ledger;
    project.ledger = std::move(fresh);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_INTERNAL);
    // rfind with position 0 can match only at the start, so this tests the prefix; the next check
    // makes sure that a reason follows it.
    EXPECT_EQ(std::string(result.message).rfind("History entry could not be rebuilt: ", 0), 0u) << result.message;
    EXPECT_GT(std::string(result.message).size(), std::string("History entry could not be rebuilt: ").size());
    EXPECT_EQ(result.revision, 0u);
    // The failure comes before anything is replaced: the head stays on the gain commit and the
    // gain stays at -6.
    EXPECT_EQ(head(), textOf(entry(2).id));
    EXPECT_EQ(currentGain(), -6.0);
}

TEST_F(HistoryCalls, FailedPublicationAfterARestoreStillReportsTheRestoredRevision) {
    addTrack("track-1");
    gain(-6.0);
    const std::string a = textOf(entry(1).id);
    // Set only around the undo, so the two setup commits publish without it, and removed before
    // the checks so that it cannot reach later calls.
    quorl::interface::detail::setPublishHook(&failPublication);
    const quorl_status status = quorl_project_undo(&project, &result);
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(status, QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "History restored");
    // The restore has already happened when publication runs, so the call reports success with the
    // third revision, after the two commits.
    EXPECT_EQ(result.revision, 3u);
    EXPECT_EQ(head(), a);
    EXPECT_EQ(currentGain(), 0.0);
}

TEST_F(HistoryCalls, UndoWaitsForAnyOpenBatchAndSettingsStayThroughTheWalk) {
    addTrack("track-1");
    // The setting is not part of what history restores: it reads "4" after both the undo and the
    // redo.
    ASSERT_EQ(quorl_project_set_setting(&project, "view:zoom", "4"), QUORL_STATUS_OK);
    quorl_project_begin_batch(&project, "Drag");
    // Nothing has changed in this batch, yet undo is refused. Redo and checkout are laxer and
    // refuse only when the batch holds unrecorded changes.
    EXPECT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Finish the batch before undoing");
    ASSERT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);

    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    EXPECT_EQ(textOf(quorl_project_get_setting(&project, "view:zoom")), "4");
    ASSERT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_OK);
    EXPECT_EQ(textOf(quorl_project_get_setting(&project, "view:zoom")), "4");
}

// Restoring another state over a batch's unrecorded changes would drop them while the
// end of the batch still reported them recorded.
TEST_F(HistoryCalls, RedoAndCheckoutWaitForABatchWithUnrecordedChanges) {
    addTrack("track-1");
    gain(-6.0);
    const std::string b = head();
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    // Taken before the batch, so that the edit inside it can be told apart from the refused moves.
    const std::uint64_t revision = project.service.revision();

    quorl_project_begin_batch(&project, "Drag");
    // The edit changes the live project at once, but it gets no history entry until the batch
    // ends. That makes it the pending change that blocks the moves below.
    gain(-3.0);
    EXPECT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Finish the batch before redoing");
    EXPECT_EQ(quorl_project_history_checkout(&project, b.c_str(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Finish the batch before moving through history");
    EXPECT_EQ(result.revision, 0u);
    // The one step is the gain edit; neither refused call added a revision.
    EXPECT_EQ(project.service.revision(), revision + 1);
    EXPECT_EQ(currentGain(), -3.0);

    ASSERT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Batch recorded");
    // The batch becomes a single entry that carries the name given when it began.
    EXPECT_EQ(newestLabel(), "Drag");
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
    // With the batch recorded nothing can be lost, so the same checkout now goes through, back to
    // the branch that was undone.
    EXPECT_EQ(quorl_project_history_checkout(&project, b.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(currentGain(), -6.0);
}

TEST_F(HistoryCalls, RedoAndCheckoutProceedInsideABatchWithNothingPending) {
    addTrack("track-1");
    gain(-6.0);
    const std::string a = textOf(entry(1).id);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    quorl_project_begin_batch(&project, "Drag");
    EXPECT_EQ(quorl_project_redo(&project, &result), QUORL_STATUS_OK);
    EXPECT_EQ(currentGain(), -6.0);
    EXPECT_EQ(quorl_project_history_checkout(&project, a.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(currentGain(), 0.0);
    // Moving through history inside a batch does not close it, so the matching end is still
    // required.
    EXPECT_EQ(project.batch.depth, 1);
    ASSERT_EQ(quorl_project_end_batch(&project, &result), QUORL_STATUS_OK);
    // The redo and the checkout are not taken as edits of the batch. The head is back at the entry
    // where the batch began, and ending it records nothing.
    EXPECT_STREQ(result.message, "Nothing changed");
}

TEST_F(HistoryCalls, CheckpointsAreNamedListedRefusedAndRemoved) {
    addTrack("track-1");
    const std::string root = textOf(entry(0).id);
    const std::string a = head();
    ASSERT_EQ(quorl_project_set_checkpoint(&project, a.c_str(), "Mix 1", &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Checkpoint named");
    // Naming a point is not an edit of the project, so the revision stays that of the single
    // commit.
    EXPECT_EQ(result.revision, 1u);
    ASSERT_EQ(quorl_project_checkpoint_count(&project), 1u);
    quorl_checkpoint_view view{};
    ASSERT_EQ(quorl_project_checkpoint_at(&project, 0, &view), QUORL_STATUS_OK);
    EXPECT_EQ(view.size, 48u);
    EXPECT_EQ(textOf(view.commit_id), a);
    EXPECT_EQ(textOf(view.name), "Mix 1");
    // The time differs from run to run, so only a lower bound is checked.
    EXPECT_GT(view.time, 1'600'000'000);
    EXPECT_EQ(quorl_project_checkpoint_at(&project, 1, &view), QUORL_STATUS_NOT_FOUND);

    struct Case {
        const char* id;
        const char* name;
        quorl_status status;
        const char* message;
    };
    // An empty name is refused as too short, while a null name asks for removal and so fails where
    // no checkpoint exists. "mix 1" clashes with "Mix 1", because names are compared without
    // regard to case.
    for (const Case& c : std::vector<Case>{
             {nullptr, "x", QUORL_STATUS_INVALID_ARGUMENT, "A point in history is required"},
             {"", "x", QUORL_STATUS_INVALID_ARGUMENT, "A point in history is required"},
             {root.c_str(), "", QUORL_STATUS_INVALID_ARGUMENT, "A checkpoint needs a name of 1 to 120 characters"},
             {root.c_str(), "mix 1", QUORL_STATUS_INVALID_ARGUMENT, "Another checkpoint is called \"Mix 1\""},
             {"000000000000", "Other", QUORL_STATUS_NOT_FOUND, "No such point in history"},
             {root.c_str(), nullptr, QUORL_STATUS_NOT_FOUND, "No checkpoint there"},
         }) {
        EXPECT_EQ(quorl_project_set_checkpoint(&project, c.id, c.name, &result), c.status) << c.message;
        EXPECT_STREQ(result.message, c.message);
    }
    // None of the refused calls added or removed a checkpoint.
    EXPECT_EQ(quorl_project_checkpoint_count(&project), 1u);

    // A null name on a point that has a checkpoint removes it; the commit itself is not touched by
    // this check.
    ASSERT_EQ(quorl_project_set_checkpoint(&project, a.c_str(), nullptr, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Checkpoint removed");
    EXPECT_EQ(quorl_project_checkpoint_count(&project), 0u);
    EXPECT_EQ(quorl_project_checkpoint_count(nullptr), 0u);
}

} // namespace
