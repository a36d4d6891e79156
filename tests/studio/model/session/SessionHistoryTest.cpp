#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

namespace {

SavedMarker currentMarker(const Session& session) {
    return {session.historyHead(), std::int64_t(session.history().size()), session.checkpoints()};
}

const HistoryEntry& entryLabelled(const Session& session, const std::string& label) {
    for (const auto& entry : session.history())
        if (entry.label == label) return entry;
    throw std::runtime_error("no entry " + label);
}

} // namespace

TEST_F(SessionFixture, TitlesCheckpointsAndTheSavedMarkerFollowTheHistoryThroughABranch) {
    make();
    ASSERT_TRUE(addTrack("a", "Add A"));
    ASSERT_TRUE(addTrack("b", "Pan"));
    EXPECT_EQ(session->historyEntriesRead(), 1u); // one new commit on the head: the fast path
    EXPECT_EQ(session->undoTitle(), "Undo Pan");
    EXPECT_EQ(session->redoTitle(), "Redo");
    session->markSaved();
    EXPECT_EQ(session->savedMarker, currentMarker(*session));

    session->undo();
    EXPECT_GT(session->historyEntriesRead(), 1u); // moving the head reads everything
    EXPECT_EQ(session->undoTitle(), "Undo Add A");
    EXPECT_EQ(session->redoTitle(), "Redo Pan");
    EXPECT_NE(session->savedMarker, currentMarker(*session)); // dirty after the undo

    // An edit right after the undo starts a branch on the mirrored head: still the fast path.
    ASSERT_TRUE(addTrack("c", "Add C"));
    EXPECT_EQ(session->historyEntriesRead(), 1u);
    EXPECT_EQ(session->redoTitle(), "Redo");
    EXPECT_EQ(entryLabelled(*session, "Add A").childCount, 2);
    EXPECT_FALSE(entryLabelled(*session, "Add A").isHead);
    EXPECT_TRUE(entryLabelled(*session, "Add C").isHead);
    // The fast path's mirror is exactly what a full read gives.
    EXPECT_EQ(session->history(), session->engine().history());

    // Back at the saved step on the other branch: the head matches the marker, but the history
    // grew since the save, so the marker still tells the two apart.
    session->checkout(entryLabelled(*session, "Pan"));
    EXPECT_EQ(session->historyHead(), entryLabelled(*session, "Pan").id);
    EXPECT_EQ(session->savedMarker.head, session->historyHead());
    EXPECT_EQ(session->savedMarker.count + 1, currentMarker(*session).count);
    EXPECT_NE(session->state().track("b"), nullptr);
    EXPECT_EQ(session->state().track("c"), nullptr);

    session->redo(); // the head has no child: nothing happens
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionFixture, UndoOnANewProjectDoesNothing) {
    make();
    QSignalSpy state(session.get(), &Session::stateChanged);
    session->undo();
    session->redo();
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionFixture, AStepWithAnEmptyLabelKeepsTheTrailingSpace) {
    make();
    ASSERT_TRUE(addTrack("a", ""));
    // The engine may fall back to its own label for an empty one; the title mirrors it.
    EXPECT_EQ(session->undoTitle(), "Undo " + session->history().back().label);
}

TEST_F(SessionFixture, RefreshWithoutChangeReadsNothingAndTwoCommitsReadEverything) {
    make();
    ASSERT_TRUE(addTrack("a"));
    session->refresh();
    EXPECT_EQ(session->historyEntriesRead(), 0u);

    // Two commits behind the session's back, then one refresh.
    for (const char* id : {"b", "c"}) {
        auto& engine = session->engine();
        const auto revision = engine.snapshot().revision;
        ASSERT_TRUE(engine.run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(handle(), revision, id, id, 1, key, result);
        }));
    }
    session->refresh();
    EXPECT_EQ(session->historyEntriesRead(), 4u);
    EXPECT_EQ(session->history(), session->engine().history());
}

TEST_F(SessionFixture, NamingRenamingAndRemovingACheckpoint) {
    make();
    ASSERT_TRUE(addTrack("a"));
    EXPECT_EQ(session->nameCheckpoint("Rough Mix"), std::nullopt);
    EXPECT_EQ(noticeText(), "Checkpoint “Rough Mix” marks this point");
    ASSERT_EQ(session->checkpoints().size(), 1u);
    EXPECT_EQ(session->history().back().checkpoint, "Rough Mix");
    EXPECT_NE(session->savedMarker, currentMarker(*session)); // a new checkpoint makes it dirty

    EXPECT_EQ(session->nameCheckpoint("Final Mix"), std::nullopt);
    EXPECT_EQ(noticeText(), "Renamed checkpoint to “Final Mix”");

    EXPECT_TRUE(session->nameCheckpoint("Nowhere", std::string("no-such-commit")).has_value());
    EXPECT_EQ(noticeText(), "Renamed checkpoint to “Final Mix”"); // a refusal is returned, not shown

    session->removeCheckpoint(session->historyHead());
    EXPECT_EQ(noticeText(), "Removed checkpoint “Final Mix” (the step stays in history)");
    EXPECT_TRUE(session->checkpoints().empty());
    const auto removed = session->notice()->id;
    session->removeCheckpoint(session->historyHead());
    EXPECT_EQ(session->notice()->id, removed);
}

TEST_F(SessionFixture, GoingToACheckpoint) {
    make();
    ASSERT_TRUE(addTrack("a"));
    ASSERT_EQ(session->nameCheckpoint("One Track"), std::nullopt);
    const auto named = session->checkpoints().front();

    // Already there: no checkout and no refresh, but the notice all the same.
    QSignalSpy state(session.get(), &Session::stateChanged);
    session->goToCheckpoint(named);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(noticeText(), "At checkpoint “One Track”");

    ASSERT_TRUE(addTrack("b"));
    session->goToCheckpoint(named);
    EXPECT_EQ(session->historyHead(), named.commitID);
    EXPECT_EQ(session->state().track("b"), nullptr);
    EXPECT_EQ(noticeText(), "At checkpoint “One Track”");

    // A checkout the engine refuses keeps its warning.
    ASSERT_TRUE(addTrack("c"));
    session->engine().beginBatch("Open");
    ASSERT_TRUE(addTrack("d"));
    session->goToCheckpoint(named);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_NE(noticeText(), "At checkpoint “One Track”");
    quorl_result ended{};
    quorl_project_end_batch(handle(), &ended);

    HistoryCheckpoint unknown{"not-in-history", "Ghost", {}};
    const auto before = session->notice()->id;
    session->goToCheckpoint(unknown);
    EXPECT_EQ(session->notice()->id, before);
}

TEST_F(SessionFixture, ClientAliasesNameTheirStepsAndAForcedRefreshAppliesARename) {
    make();
    session->externalContext = ExternalContext{"api:Tool", std::nullopt};
    ASSERT_TRUE(addTrack("a"));
    session->externalContext.reset();
    EXPECT_FALSE(session->history().back().clientName);

    // Until far in the future (seconds since 2001).
    preferences->setData("historyClientNames", R"([{"origin":"api:Tool","name":"Mixing Robot","until":4000000000}])");
    session->refreshHistory(false);
    EXPECT_FALSE(session->history().back().clientName); // nothing changed in the engine
    session->refreshHistory(true);
    EXPECT_EQ(session->history().back().clientName, "Mixing Robot");

    session->externalContext = ExternalContext{"api:Tool", std::nullopt};
    ASSERT_TRUE(addTrack("b"));
    session->externalContext.reset();
    EXPECT_EQ(session->historyEntriesRead(), 1u);
    EXPECT_EQ(session->history().back().clientName, "Mixing Robot");
}

TEST_F(SessionFixture, MarkSavedClearsTheRecoveredNameOnlyWithALocation) {
    make();
    session->setRecoveredName(std::string("Untitled (Recovered)"));
    session->clientDataEdited = true;
    session->markSaved();
    EXPECT_EQ(session->recoveredName(), "Untitled (Recovered)");
    EXPECT_FALSE(session->clientDataEdited);
    session->setDocumentURL(std::string("/tmp/Song.quorl"));
    SavedMarker given{"head-at-save-start", 7, {}};
    session->markSaved(given);
    EXPECT_FALSE(session->recoveredName());
    EXPECT_EQ(session->savedMarker, given);
}
