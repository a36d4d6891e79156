/*
 * Checks how several edits become one history step, either through a client group kept open across
 * calls or through a batch run in one call. A group gathers its client's edits in an engine batch,
 * which an edit of another origin, an undo, a checkout or endGroup closes as a step; the group
 * itself can stay open and start a new batch. A batch nested in another, or in the client's own
 * group, adds no step of its own. Most tests compare the history's labels and origins with the
 * number of tracks, which shows that edits apply before their step is recorded. The last one
 * covers suggested checkpoint names.
 */
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

#include <string>
#include <vector>

using namespace quorl::studio;

namespace {

// An API client's run of edits: the method layer sets the context around each call.
class GroupFixture : public SessionFixture {
protected:
    // Opens and closes a client context around one edit, as separate API calls would. The label
    // "Client Add a" reaches the history only when the edit is not gathered in a group of that
    // origin.
    bool clientAdds(const std::string& id, const std::string& origin = "api:Tool") {
        std::optional<ClientEdit> client(std::in_place, *session, origin);
        const bool added = addTrack(id, "Client Add " + id);
        client.reset();
        return added;
    }
    // The labels of the steps after the project's first entry.
    std::vector<std::string> labels() const {
        // Starts at 1 to leave out the project's first entry.
        std::vector<std::string> all;
        for (std::size_t i = 1; i < session->history().size(); ++i) all.push_back(session->history()[i].label);
        return all;
    }
    std::size_t trackCount() const { return session->state().tracks.notes().size(); }
};

TEST_F(GroupFixture, AClientGroupIsOneStepThatOneUndoTakesBack) {
    make();
    EXPECT_EQ(session->beginGroup("api:Tool", "Build Drums", 1), std::nullopt);
    EXPECT_TRUE(session->isDirty()); // an open group counts as a change
    ASSERT_TRUE(clientAdds("a"));
    ASSERT_TRUE(clientAdds("b"));
    ASSERT_TRUE(clientAdds("c"));
    EXPECT_EQ(trackCount(), 3u); // every edit applies at once

    // Returns the ids of the steps the group left behind, here just one.
    const auto ids = session->endGroup();
    EXPECT_FALSE(session->openGroup());
    ASSERT_EQ(labels(), std::vector<std::string>{"Build Drums"});
    EXPECT_EQ(session->history()[1].origin, "api:Tool");
    EXPECT_EQ(ids, std::vector<std::string>{session->history()[1].id});

    session->undo();
    EXPECT_EQ(trackCount(), 0u);
}

TEST_F(GroupFixture, AnotherOriginsEditSplitsTheGroupIntoSeparateSteps) {
    make();
    ASSERT_EQ(session->beginGroup("api:Tool", "Client Run", 1), std::nullopt);
    ASSERT_TRUE(clientAdds("a"));
    ASSERT_TRUE(addTrack("u", "Add Mine"));
    ASSERT_TRUE(clientAdds("b", "api:Other")); // a second client is its own step too
    ASSERT_TRUE(clientAdds("c"));
    const auto ids = session->endGroup();

    // The first entry plus four steps: "a" is closed off by the user's edit, the other client's
    // "b" stands alone, and "c" goes into a fresh batch of the same group.
    ASSERT_EQ(session->history().size(), 5u);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Client Run", "Add Mine", "Client Add b", "Client Run"}));
    EXPECT_EQ(session->history()[2].origin, "ui");
    EXPECT_EQ(session->history()[3].origin, "api:Other");
    // Steps 1 and 4 are the group's own; the two between them belong to others and are not
    // reported.
    EXPECT_EQ(ids, (std::vector<std::string>{session->history()[1].id, session->history()[4].id}));
}

TEST_F(GroupFixture, OpeningTwiceAnswersWhoseGroupIsOpenAndAnEmptyGroupLeavesNoStep) {
    make();
    ASSERT_EQ(session->beginGroup("api:Tool", "First", 1), std::nullopt);
    // The refusal depends on who asks: the owner is told its own group is open, another client is
    // told to wait.
    EXPECT_EQ(session->beginGroup("api:Tool", "Again", 1), "This client's group “First” is still open");
    EXPECT_EQ(session->beginGroup("api:Other", "Mine", 2),
              "Another client's group (“First”) is open; try again when it ends");
    EXPECT_EQ(session->openGroup()->label, "First");

    const auto before = session->history().size();
    EXPECT_TRUE(session->endGroup().empty());
    EXPECT_EQ(session->history().size(), before);
    EXPECT_TRUE(session->endGroup().empty()); // no group: nothing to end
    // The open group counted as a change, but it recorded nothing, so the project is unchanged
    // once it ends.
    EXPECT_FALSE(session->isDirty());
}

TEST_F(GroupFixture, CheckoutClosesTheGroupsBatchBeforeMoving) {
    make();
    ASSERT_TRUE(addTrack("u", "Add Mine"));
    // A copy, because the history gains the group's step before the checkout moves.
    const HistoryEntry mine = session->history().back();
    ASSERT_EQ(session->beginGroup("api:Tool", "Client Run", 1), std::nullopt);
    ASSERT_TRUE(clientAdds("a"));
    session->checkout(mine);
    EXPECT_FALSE(session->openGroup()->engineOpen);
    // The pending edit is kept as a step even though the head moves away from it; only the user's
    // track is left in the state.
    EXPECT_EQ(labels().back(), "Client Run");
    EXPECT_EQ(session->historyHead(), mine.id);
    EXPECT_EQ(trackCount(), 1u);
}

TEST_F(GroupFixture, ABatchIsOneStepUnderItsLabelOrItsFirstEdits) {
    make();
    EXPECT_TRUE(session->batch("Duplicate 3 Tracks", [&] {
        ASSERT_TRUE(addTrack("a"));
        // Edits apply as they are made; only the recording of the step waits for the end of the
        // batch.
        EXPECT_EQ(trackCount(), 1u); // the body sees its own edits
        ASSERT_TRUE(addTrack("b"));
        ASSERT_TRUE(addTrack("c"));
    }));
    ASSERT_EQ(session->history().size(), 2u);
    EXPECT_EQ(session->history().back().label, "Duplicate 3 Tracks");
    EXPECT_EQ(session->history().back().origin, "ui");
    session->undo();
    EXPECT_EQ(trackCount(), 0u);

    EXPECT_TRUE(session->batch("", [&] {
        ASSERT_TRUE(addTrack("a", "Mute"));
        ASSERT_TRUE(renameTrack("a", "Lead", "Solo"));
    }));
    // The step takes the label of its first edit, "Mute", although a later one was committed as
    // "Solo".
    EXPECT_EQ(session->history().back().label, "Mute");
}

TEST_F(GroupFixture, ABatchThatChangesNothingRecordsNothing) {
    make();
    ASSERT_TRUE(addTrack("a"));
    const auto steps = session->history().size();
    QSignalSpy refreshed(session.get(), &Session::stateChanged);
    // False means that no step was recorded, whether the body made no edits or had all of them
    // refused.
    EXPECT_FALSE(session->batch("Nothing", [] {}));
    EXPECT_FALSE(session->batch("All Refused", [&] { EXPECT_FALSE(renameTrack("missing", "x")); }));
    EXPECT_EQ(session->history().size(), steps);
    EXPECT_EQ(noticeText().empty(), false); // the refused edit warned for itself

    // A refusal in the middle leaves the others as the step, and warns once.
    QSignalSpy notices(session.get(), &Session::noticeChanged);
    EXPECT_TRUE(session->batch("Three", [&] {
        ASSERT_TRUE(addTrack("b"));
        EXPECT_FALSE(renameTrack("missing", "x"));
        ASSERT_TRUE(addTrack("c"));
    }));
    EXPECT_EQ(notices.count(), 1);
    // The refusal does not roll back its neighbours: "b" and "c" form one step and join "a", which
    // makes three tracks.
    EXPECT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(trackCount(), 3u);
}

TEST_F(GroupFixture, ANestedBatchJoinsTheOuterStep) {
    make();
    // Starts as true, so that the false checked below can only come from the inner batch.
    bool inner = true;
    EXPECT_TRUE(session->batch("Outer", [&] {
        ASSERT_TRUE(addTrack("a"));
        inner = session->batch("Inner", [&] { ASSERT_TRUE(addTrack("b")); });
    }));
    // The inner batch records no step of its own, so it answers false although its edit was
    // accepted.
    EXPECT_FALSE(inner);
    EXPECT_EQ(labels().back(), "Outer");
    EXPECT_EQ(session->history().size(), 2u);
    session->undo();
    EXPECT_EQ(trackCount(), 0u);
}

TEST_F(GroupFixture, BatchesMeetOpenClientGroups) {
    make();
    ASSERT_EQ(session->beginGroup("api:Tool", "Client Run", 1), std::nullopt);

    // Inside the client's own call the batch nests in the group's batch.
    std::optional<ClientEdit> client(std::in_place, *session, "api:Tool");
    EXPECT_FALSE(session->batch("Client Batch", [&] {
        ASSERT_TRUE(addTrack("a"));
        ASSERT_TRUE(addTrack("b"));
    }));
    client.reset();
    // Only the first entry: the batch's edits wait in the group's open batch until something
    // closes it.
    EXPECT_EQ(session->history().size(), 1u);

    // A user batch first records the group's pending edits, then its own step.
    EXPECT_TRUE(session->batch("Mine", [&] { ASSERT_TRUE(addTrack("u")); }));
    // The user's step closed the group's batch but not the group, which the client can still add
    // to or end.
    ASSERT_TRUE(session->openGroup());
    EXPECT_FALSE(session->openGroup()->engineOpen);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Client Run", "Mine"}));
    EXPECT_EQ(session->endGroup(), std::vector<std::string>{session->history()[1].id});
}

TEST_F(GroupFixture, SuggestedCheckpointNamesSkipTakenNamesWhateverTheirCase) {
    make();
    EXPECT_EQ(session->suggestedCheckpointName(), "Checkpoint 1");
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    ASSERT_EQ(session->nameCheckpoint("Intro"), std::nullopt);
    // Counting starts one above the number of checkpoints: with only "Intro" named it gives 2,
    // although "Checkpoint 1" is free.
    EXPECT_EQ(session->suggestedCheckpointName(), "Checkpoint 2");

    ASSERT_EQ(session->nameCheckpoint("checkpoint 3"), std::nullopt); // renames the head's
    ASSERT_EQ(session->nameCheckpoint("Checkpoint 1", session->history()[1].id), std::nullopt);
    ASSERT_EQ(session->checkpoints().size(), 2u);
    // Two checkpoints make 3 the first candidate; "checkpoint 3" matches it apart from case, so 4
    // is suggested.
    EXPECT_EQ(session->suggestedCheckpointName(), "Checkpoint 4"); // 3 is taken in another case
}

} // namespace
