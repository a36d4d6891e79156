/*
 * Checks what a session does around a single edit or refresh: the history step, the signals sent,
 * the notice shown and the state passed on to the transport clock, plug-ins and audition player.
 * Edits reach the engine through Session::commit, which gives the body a base revision, or go
 * straight to the engine and are picked up by an explicit refresh. Signal spies are created after
 * the setup edits so that they count only what the tested call sends. Notice delays run on the
 * fixture's virtual timers, so no test waits in real time.
 */
#include "tests/studio/model/session/SessionFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

#include <functional>
#include <memory>

#include "studio/model/library/LibraryPreview.h"
#include <vector>

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

// Counts every observed signal of a session that a refresh could send.
struct RefreshSpies {
    explicit RefreshSpies(Session* s)
        : state(s, &Session::stateChanged), selection(s, &Session::selectionChanged),
          armed(s, &Session::armedTrackIDsChanged), editor(s, &Session::editorClipIDChanged),
          history(s, &Session::historyChanged), head(s, &Session::historyHeadChanged),
          redo(s, &Session::redoTargetIDChanged), checkpoints(s, &Session::checkpointsChanged) {}
    // Zero proves that none of the eight signals fired. Notices are left out on purpose, as a
    // refused edit does post one; tests watch noticeChanged with a spy of their own.
    int total() const {
        return int(state.count() + selection.count() + armed.count() + editor.count() + history.count() +
                   head.count() + redo.count() + checkpoints.count());
    }
    QSignalSpy state, selection, armed, editor, history, head, redo, checkpoints;
};

} // namespace

TEST_F(SessionFixture, ACommitIsOneLabelledStepAndRefreshes) {
    make();
    QSignalSpy state(session.get(), &Session::stateChanged);
    ASSERT_TRUE(addTrack("a"));
    EXPECT_EQ(state.count(), 1);
    ASSERT_NE(session->state().track("a"), nullptr);
    // Two entries: the project's first commit and this step.
    ASSERT_EQ(session->history().size(), 2u);
    EXPECT_EQ(session->history().back().label, "Add Track");
    EXPECT_EQ(session->history().back().origin, "ui");
    EXPECT_EQ(session->undoTitle(), "Undo Add Track");
    EXPECT_FALSE(session->notice()); // confirmations are the caller's to post
}

TEST_F(SessionFixture, ARefusedCommitShowsOneWarningAndNotifiesNoUnchangedField) {
    make();
    ASSERT_TRUE(addTrack("a"));
    // The selection and the armed set are filled first, so that a refresh which cleared or
    // needlessly rewrote them would show up in the spies.
    Selection selected;
    selected.trackIDs = {"a"};
    selected.primaryTrackID = "a";
    session->setSelection(selected);
    session->setArmedTrackIDs({"a"});

    RefreshSpies spies(session.get());
    QSignalSpy notices(session.get(), &Session::noticeChanged);
    // Counts runs of the edit body: a refused edit must not be tried again, so it stays at 1.
    int calls = 0;
    const bool committed = session->commit("Rename Track", "ui", [&](std::uint64_t revision) {
        ++calls;
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_rename_track(handle(), revision, "missing", "Name", key, result);
        });
    });
    EXPECT_FALSE(committed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(notices.count(), 1);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_FALSE(session->notice()->text.empty());
    // Nothing was recorded, so the warning must not offer an undo.
    EXPECT_FALSE(session->notice()->undoRevision);
    EXPECT_EQ(spies.total(), 0);
    EXPECT_EQ(session->history().size(), 2u);
}

TEST_F(SessionFixture, AStaleBaseRevisionIsRefusedNotRetried) {
    make();
    ASSERT_TRUE(addTrack("a"));
    // A revision the engine has already moved past. The body ignores the current one that commit
    // passes in and sends this instead.
    const auto stale = session->state().revision - 1;
    EXPECT_FALSE(session->commit("Volume", "ui", [&](std::uint64_t) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_set_track_gain(handle(), stale, "a", -6.0, key, result);
        });
    }));
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(session->history().size(), 2u);
}

TEST_F(SessionFixture, InsideAnApiCallTheFirstRefusalIsKeptAndNoNoticeShows) {
    make();
    // Built in place because its context points to its own errors and its scope is given the
    // address of that context; a copy or move would leave those pointers on the old object.
    std::optional<ClientEdit> client(std::in_place, *session, "api:Tool", "Client Edit");
    ASSERT_TRUE(addTrack("a"));
    EXPECT_FALSE(renameTrack("missing", "x"));
    EXPECT_FALSE(addTrack("")); // a different refusal
    session->reportExternal("A later refusal");
    // Taken before the reset, which destroys the errors along with the client.
    const auto first = client->errors.first();
    client.reset();

    ASSERT_TRUE(first);
    EXPECT_FALSE(session->notice());
    // The client's label replaces the "Add Track" that the command itself passed.
    EXPECT_EQ(session->history().back().label, "Client Edit");
    EXPECT_EQ(session->history().back().origin, "api:Tool");

    // The first message is the rename's own refusal, as the engine gives it outside a call.
    EXPECT_FALSE(renameTrack("missing", "x"));
    // The same rename is refused a second time with no client open, so its text lands in a notice
    // and can be compared with the one kept earlier.
    EXPECT_EQ(*first, noticeText());

    // A call without a label keeps the command's label and takes the client's origin.
    client.emplace(*session, "api:Tool");
    ASSERT_TRUE(addTrack("b", "Add Track B"));
    client.reset();
    EXPECT_EQ(session->history().back().label, "Add Track B");
    EXPECT_EQ(session->history().back().origin, "api:Tool");
}

TEST_F(SessionFixture, AUserEditEndsAClientGroupsOpenBatchFirst) {
    make();
    ASSERT_EQ(session->beginGroup("api:Tool", "Client Group", 7), std::nullopt);
    std::optional<ClientEdit> client(std::in_place, *session, "api:Tool");
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    client.reset();
    // Both edits sit in one engine batch that is still open, so they are not yet a step in the
    // history.
    EXPECT_TRUE(session->openGroup()->engineOpen);

    ASSERT_TRUE(addTrack("c", "Add Mine"));
    EXPECT_FALSE(session->openGroup()->engineOpen);
    // The first commit, then the group's two adds as one step, then the user's own. The group's
    // step has to come first, or the user's edit would be recorded inside the client's batch.
    ASSERT_EQ(session->history().size(), 3u);
    EXPECT_EQ(session->history()[1].label, "Client Group");
    EXPECT_EQ(session->history()[2].label, "Add Mine");

    // The client's next edit opens a fresh batch; undo ends it as a step of its own first.
    client.emplace(*session, "api:Tool");
    ASSERT_TRUE(addTrack("d"));
    client.reset();
    EXPECT_TRUE(session->openGroup()->engineOpen);
    session->undo();
    EXPECT_FALSE(session->openGroup()->engineOpen);
    // The batch holding "d" was closed as a fourth entry and then undone. That is why redo names
    // the client's group and not the user's "Add Mine", which stays applied.
    EXPECT_EQ(session->history().size(), 4u);
    EXPECT_EQ(session->redoTitle(), "Redo Client Group");
}

TEST_F(SessionFixture, AnUnreadableSnapshotKeepsTheLastStateAndWarnsOnce) {
    bool readable = true;
    // Installed before make, and reads the flag at each call, so the test can turn snapshots off
    // and on while the session lives.
    runtime.refuseSnapshot = [&](quorl_project*) { return !readable; };
    make();
    ASSERT_TRUE(addTrack("a"));
    Selection selected;
    selected.trackIDs = {"a"};
    session->setSelection(selected);
    session->setArmedTrackIDs({"a"});
    const auto before = session->state();
    // Serves as a probe: a sync would fill it in again, so a pointer that is still null after the
    // refresh proves that no sync ran.
    session->plugins().engine = nullptr; // set again by the next sync

    readable = false;
    RefreshSpies spies(session.get());
    QSignalSpy notices(session.get(), &Session::noticeChanged);
    session->refresh();
    // A failed read must not pass for an empty project: the track, the selection and the armed set
    // all stay as they were.
    EXPECT_EQ(session->state(), before);
    EXPECT_EQ(session->selection(), selected);
    EXPECT_EQ(session->armedTrackIDs(), std::set<std::string>{"a"});
    EXPECT_EQ(session->plugins().engine, nullptr); // not synced: live plug-ins are not dropped
    EXPECT_EQ(spies.total(), 0);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(session->notice()->tone, Tone::warning);

    // Once readable again, the next edit goes at the real revision and is accepted.
    readable = true;
    EXPECT_TRUE(renameTrack("a", "Lead"));
    EXPECT_EQ(session->state().track("a")->name, "Lead");
}

TEST_F(SessionFixture, RefreshPrunesTheArmedSetAndClosesAVanishedEditorClip) {
    make();
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    session->setArmedTrackIDs({"a", "b"});
    // No clip has this id, so the refresh finds nothing to edit and clears it.
    session->setEditorClipID(std::string("clip-gone"));
    session->refresh();
    EXPECT_FALSE(session->editorClipID());
    EXPECT_EQ(session->transportClock().trackIDs, (std::vector<std::string>{"a", "b"}));

    session->plugins().engine = nullptr; // set again by the next sync
    ASSERT_TRUE(session->commit("Delete Track", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            const char* ids[] = {"a"};
            return quorl_project_remove_tracks(handle(), revision, ids, 1, key, result);
        });
    }));
    // Only the removed track leaves the set; "b" stays armed without being set again.
    EXPECT_EQ(session->armedTrackIDs(), std::set<std::string>{"b"});
    EXPECT_EQ(session->transportClock().trackIDs, std::vector<std::string>{"b"});
    EXPECT_EQ(session->plugins().engine, &session->engine()) << "the refresh after the commit syncs the plug-ins";
}

// The meters follow the tracks by place: a move or removal far down a long list must reach the
// clock's track ids, while a fader edit leaves them.
TEST_F(SessionFixture, TheClockFollowsTrackMovesAnywhereInALongList) {
    make();
    for (int t = 0; t < 20; ++t) ASSERT_TRUE(addTrack("t" + std::to_string(t)));
    const auto idsInState = [&] {
        std::vector<std::string> ids;
        for (const auto& track : session->state().tracks.notes()) ids.push_back(track.id);
        return ids;
    };
    // Read anew for each edit, since every accepted edit makes the earlier revision stale.
    const auto base = [&] { return session->state().revision; };
    const struct {
        const char* edit;
        std::function<bool()> made;
    } cases[] = {
        {"a fader edit", [&] { return session->engine().setGain("t17", -3.0, base()).ok(); }},
        {"a move within the last tracks", [&] { return session->engine().moveTrack("t17", 18, base()).ok(); }},
        {"a move to the top", [&] { return session->engine().moveTrack("t19", 0, base()).ok(); }},
        {"a removal far down", [&] { return session->engine().removeTracks({"t12"}, base()).ok(); }},
    };
    // These edits bypass the session, so its state and the clock learn of them only through the
    // refresh. It also brings the revision up to date for the next case.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.made()) << c.edit;
        session->refresh();
        EXPECT_EQ(session->transportClock().trackIDs, idsInState()) << c.edit;
    }
    // Guards against an empty comparison: the move to the top really took place, and the later
    // removal of "t12" did not disturb it.
    EXPECT_EQ(session->state().tracks.notes()[0].id, "t19");
}

TEST_F(SessionFixture, NoticesHideAfterTheirOwnDelay) {
    make();
    struct Case {
        Tone tone;
        bool undoable;
        std::chrono::milliseconds shown;
    };
    // Plain info and success notices last 2600 ms; a warning, or any notice that offers undo,
    // lasts 5000 ms. Each is checked 1 ms before its end and exactly at it.
    for (const Case& c : {Case{Tone::info, false, 2600ms}, Case{Tone::success, false, 2600ms},
                          Case{Tone::warning, false, 5000ms}, Case{Tone::info, true, 5000ms}}) {
        session->show("Note", c.tone, c.undoable);
        timers.advance(c.shown - 1ms);
        EXPECT_TRUE(session->notice()) << c.shown.count();
        timers.advance(1ms);
        EXPECT_FALSE(session->notice()) << c.shown.count();
    }
}

TEST_F(SessionFixture, ANewerNoticeReplacesTheOldAndRestartsTheDelay) {
    make();
    session->show("Same", Tone::info);
    const auto first = session->notice()->id;
    timers.advance(1s);
    session->show("Same", Tone::info);
    // The text is the same, but it is a new posting with its own id and its own delay.
    EXPECT_NE(session->notice()->id, first);
    // The first notice would hide at 2600 ms. The second was posted at 1000 ms and hides at 3600
    // ms, so it still shows at 2700 ms and is gone after 900 ms more.
    timers.advance(1700ms); // past the first posting's hide
    EXPECT_TRUE(session->notice());
    timers.advance(900ms);
    EXPECT_FALSE(session->notice());

    session->show("Saved", Tone::success, false, std::string("/tmp/song.quorl"));
    timers.advance(1min);
    EXPECT_EQ(noticeText(), "Saved"); // a notice with a file stays
    // Even a notice that stays gives way to a newer one, which then hides after its usual delay.
    session->show("Next", Tone::info);
    timers.advance(2600ms);
    EXPECT_FALSE(session->notice());
}

TEST_F(SessionFixture, AnUndoableNoticeRecordsTheRevisionOfItsStep) {
    make();
    ASSERT_TRUE(addTrack("a"));
    session->show("Added a track", Tone::success, true);
    EXPECT_EQ(session->notice()->undoRevision, session->state().revision);
    // Rules out the equality above holding merely because both sides are zero.
    EXPECT_NE(session->state().revision, 0u);
}

TEST_F(SessionFixture, ATempoChangeReachesTheAuditionPlayerAndTheKeptClock) {
    make();
    EXPECT_EQ(session->clockBeforeRefresh, session->state().clock);
    ASSERT_TRUE(session->commit("Tempo", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_set_tempo(handle(), revision, 90.0, key, result);
        });
    }));
    EXPECT_EQ(session->state().clock.tempo(), 90.0);
    EXPECT_EQ(LibraryPreview::shared().projectTempo(), 90.0);
    // The kept clock has to match the state again once the refresh is over, or the next tempo
    // change would be compared with an outdated one.
    EXPECT_EQ(session->clockBeforeRefresh, session->state().clock);
    // The player is shared, so only the change in its count matters, not the count itself.
    const int applications = LibraryPreview::shared().rateApplications();
    session->refresh();
    EXPECT_EQ(LibraryPreview::shared().rateApplications(), applications); // same tempo: left alone
}
