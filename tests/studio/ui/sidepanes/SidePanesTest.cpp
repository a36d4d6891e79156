/*
 * Drives the history list, the inspector panel and the project pane on a real session, and checks
 * what they show as well as what they change. A test prepares the project through the fixture's
 * helpers, acts through clicks, menus, drags, preferences or accessibility actions, and lets
 * pending events run before it reads the result. Dialogs are answered by the prompter from
 * scripted lists: answers are queued before the action, and the requests can be read afterwards.
 * The theme store and the running panel and device drags are shared by the whole process, so what
 * a test leaves there has to be put back. Rows may be replaced when the session changes, which is
 * why the tests fetch them again after each step.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/edit/WavWriter.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/document/ClientNames.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/DeviceDrag.h"
#include "studio/ui/arrangement/SourceDrag.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/panes/PaneRow.h"
#include "studio/ui/controls/panes/PaneRowList.h"
#include "studio/ui/controls/panes/PaneSectionHeader.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/history/CheckpointViews.h"
#include "studio/ui/history/HistoryList.h"
#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/library/ProjectPane.h"
#include "studio/ui/theme/PaneStyling.h"
#include "tests/studio/model/session/SessionFixture.h"

using namespace quorl::studio;

// Records the URLs the desktop is asked to open, in place of the desktop.
class OpenedURLs final : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, so the name has to match the text given to
    // setUrlHandler, and the class needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// The panes on a real session (null audio device, virtual time), themed, offscreen.
class SidePanes : public SessionFixture {
protected:
    SidePanes() {
        // The base class is complete by now, so its preferences can be used here in the
        // constructor. The themes are read from the test's own preferences.
        ThemeStore::shared().load(*preferences);
        make();
    }
    ~SidePanes() override {
        // Both drags live in shared objects that outlast the test; a leftover would look like a
        // running drag to the next one. The events are run last, while the session still exists,
        // because the base class and its members are destroyed only after this body.
        PanelDrag::shared().setInspector(std::nullopt);
        DeviceDrag::current().reset();
        settle();
    }
    static void settle() {
        // processEvents() leaves deferred deletions alone when no event loop is running, so they
        // are sent separately, for all objects. Without that, a widget already given to
        // deleteLater() would stay in the tree and findChild could still return it.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string track(NewTrack kind, const std::string& name) {
        const auto id = session->tracks().addTrack(kind, name);
        // EXPECT and not ASSERT, because ASSERT can only return from a function without a result.
        // After a failure the test goes on with an empty id.
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        return id.value_or("");
    }
    // A short silent file added to the pool alone; its source id.
    std::string pooled(const std::string& name, std::size_t frames = 4800) {
        // The default of 4800 frames at 48000 a second lasts 0.1 s, which a row shows as 0:00.100.
        quorl::edit::Buffer buffer;
        buffer.left.assign(frames, 0.0f);
        buffer.right.assign(frames, 0.0f);
        std::string message;
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(quorl::edit::writeWav(path, buffer, 48000.0, message)) << message;
        // Importing reads the file just written and places no clip, so the new source starts out
        // unused.
        const auto id = session->importSource(path);
        EXPECT_TRUE(id.has_value()) << noticeText();
        settle();
        return id.value_or("");
    }
    // A hosted effect's record on a track or the master (nothing runs it).
    void hostedEffect(const std::string& trackID, const std::string& id, const std::string& name) {
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, trackID.c_str(), id.c_str(), "clap:effect:comp",
                                                    name.c_str(), key, result);
            });
        })) << noticeText();
        settle();
    }
    // Gives null once the source has left the project, which the removal test relies on. The
    // result points into the session's state, so it is fetched anew instead of being kept across a
    // commit.
    const AudioSource* source(const std::string& id) const { return session->state().source(id); }
    std::vector<std::string> menuTitles(QMenu& menu) const {
        std::vector<std::string> out;
        // Separators keep a place in the list, so a position here is the same position in
        // menu.actions(). A disabled entry gets " (off)" and no longer equals its plain title.
        for (QAction* action : menu.actions())
            out.push_back(action->isSeparator() ? "---" : action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
        return out;
    }
    QAction* menuAction(QMenu& menu, const QString& title) const {
        // Compares the whole title and looks at the top level only, not into submenus. Callers
        // that use the result directly depend on the entry being there.
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        return nullptr;
    }
};

// ---------------------------------------------------------------- history list

TEST_F(SidePanes, ClickingARowChecksItOutAndTheHeadRowDoesNothing) {
    track(NewTrack::audio, "One");
    track(NewTrack::audio, "Two");
    HistoryList list(*session);
    const auto rows = list.shownRows();
    // With a history this short nothing is hidden, so there is one row for each step, oldest
    // first, and the last is the head.
    ASSERT_EQ(rows.size(), session->history().size());
    ASSERT_EQ(rows.back().state, HistoryList::RowState::head);
    const std::string head = session->historyHead();
    const std::size_t steps = session->history().size();

    static_cast<QAbstractButton*>(rows.back().row)->click();
    settle();
    EXPECT_EQ(session->historyHead(), head);
    EXPECT_EQ(session->history().size(), steps);

    // The id is copied because the click moves the head and the list is redrawn; afterwards the
    // rows read above no longer describe it.
    const std::string first = rows.front().entryID;
    static_cast<QAbstractButton*>(rows.front().row)->click();
    settle();
    EXPECT_EQ(session->historyHead(), first);
    EXPECT_EQ(session->history().size(), steps) << "a checkout commits nothing";
    // Redrawn around the new head: the two later steps are now redo rows, each shown once (the
    // old tip is no branch besides).
    std::vector<HistoryList::RowState> states;
    // insert() reports false for an id that is already in the set, which catches a step shown both
    // as redo and as a branch.
    std::set<std::string> shown;
    for (const auto& row : list.shownRows()) {
        states.push_back(row.state);
        EXPECT_TRUE(shown.insert(row.entryID).second) << row.entryID;
    }
    EXPECT_EQ(states, (std::vector{HistoryList::RowState::head, HistoryList::RowState::redo, HistoryList::RowState::redo}));
}

// The list kept up to date step by step shows, after every kind of history move, what a list
// worked out from the whole mirror shows; a commit reads one entry and keeps the rows whose
// look did not change.
TEST_F(SidePanes, HistoryListFollowsEachMoveAsAFullRebuildWouldAndKeepsUnchangedRows) {
    using State = HistoryList::RowState;
    // The session opens with one step, so 42 tracks make 43. That is above the 40 the path shows,
    // and the list starts with three hidden steps.
    for (int i = 0; i < 42; ++i) track(NewTrack::audio, "T" + std::to_string(i));
    HistoryList list(*session);
    const auto expectLikeAFullRebuild = [&](const char* after) {
        SCOPED_TRACE(after);
        // The reference is worked out from the whole history each time, by the static rule, and
        // shares nothing with the list under test.
        const HistoryList::Lookup lookup(session->history());
        const auto rows = HistoryList::rows(lookup, session->historyHead(), session->redoTargetID());
        std::vector<std::pair<std::string, State>> expected, shown;
        // The order matters: path, then redo, then branches is also the order in which the list
        // reports its rows.
        for (const HistoryEntry* e : rows.path) expected.emplace_back(e->id, e->isHead ? State::head : State::earlier);
        for (const HistoryEntry* e : rows.redo) expected.emplace_back(e->id, State::redo);
        for (const HistoryEntry* e : rows.branches) expected.emplace_back(e->id, State::branch);
        for (const auto& row : list.shownRows()) shown.emplace_back(row.entryID, row.state);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("historySteps"))->text(), HistoryList::stepsText(rows.steps));
        // The label may be absent or merely hidden; both count as not shown, and its text is
        // compared only when steps are hidden.
        const auto* earlier = list.findChild<QLabel*>(QStringLiteral("earlierSteps"));
        EXPECT_EQ(earlier != nullptr && !earlier->isHidden(), rows.earlierHidden > 0);
        if (rows.earlierHidden > 0) {
            EXPECT_EQ(earlier->text(), HistoryList::earlierText(rows.earlierHidden));
        }
        const auto* branches = list.findChild<QWidget*>(QStringLiteral("otherBranches"));
        EXPECT_EQ(branches != nullptr && !branches->isHidden(), !rows.branches.empty());
        // Every row shows its step, in the order given, with its badge when it has one.
        int place = -1;
        // The position in the layout must rise from each row to the next. place is not reset
        // between path, redo and branches, so a row put into the wrong group's area is noticed
        // too.
        for (const auto& row : list.shownRows()) {
            const HistoryEntry* entry = lookup.find(row.entryID);
            // Leaves the lambda, not the test, so the moves after it are still checked.
            ASSERT_NE(entry, nullptr);
            EXPECT_FALSE(row.row->isHidden());
            EXPECT_EQ(row.row->accessibleName().toStdString(), entry->label);
            EXPECT_EQ(row.row->findChild<CheckpointBadge*>() != nullptr, entry->checkpoint.has_value());
            const int at = row.row->parentWidget()->layout()->indexOf(row.row);
            EXPECT_GT(at, place);
            place = at;
        }
    };
    expectLikeAFullRebuild("opening");

    const auto before = list.shownRows();
    // A running total, so the cost of one move is the difference between two readings.
    std::size_t read = list.entriesRead();
    track(NewTrack::audio, "Commit");
    expectLikeAFullRebuild("a commit");
    EXPECT_EQ(list.entriesRead() - read, 1u);
    // The step that was the head is redrawn as an earlier one, the new head is new and the oldest
    // shown step scrolls out; every other row is the very same.
    std::size_t kept = 0;
    // The widget and its entry must both match: a widget that now shows another step, or a new one
    // at an old address, is not a kept row.
    for (const auto& row : list.shownRows())
        for (const auto& was : before) kept += was.row == row.row && was.entryID == row.entryID ? 1 : 0;
    // Forty rows before and forty after: the old head has a new look and the oldest row is gone,
    // which leaves 38 untouched.
    EXPECT_EQ(kept, before.size() - 2);

    // Three undos and one redo leave two steps ahead of the head, so the next commit really forks
    // the history.
    for (int i = 0; i < 3; ++i) {
        session->undo();
        settle();
        expectLikeAFullRebuild("an undo");
    }
    session->redo();
    settle();
    expectLikeAFullRebuild("a redo");
    // Read again here because the undos and the redo may have added to the total.
    read = list.entriesRead();
    track(NewTrack::audio, "Branch");
    expectLikeAFullRebuild("a branch");
    EXPECT_EQ(list.entriesRead() - read, 1u);
    // Puts the head on the fourth step. The path is then four rows long, redo is cut at ten, and
    // the tips of both lines lie beyond the cut, so both are listed as branches.
    session->checkout(session->history()[3]);
    settle();
    expectLikeAFullRebuild("a checkout");
    // Gives no value on success and a reason otherwise. The step itself stays as it is; what
    // changes in its row is the badge.
    ASSERT_EQ(session->nameCheckpoint("Here"), std::nullopt);
    settle();
    expectLikeAFullRebuild("a checkpoint");
    track(NewTrack::audio, "Second branch");
    expectLikeAFullRebuild("a second branch");
}

TEST_F(SidePanes, CheckpointButtonNamesTheHeadAndTheStepMenuRenamesItUntilTheNameIsTaken) {
    track(NewTrack::audio, "One");
    HistoryList list(*session);
    auto* button = list.findChild<QPushButton*>(QStringLiteral("checkpointButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Name this point in history to come back to it (Ctrl+Alt+K)"));
    // Read before the click, so it is the name the prompt is about to offer, whatever the session
    // suggests once the head has one.
    const std::string suggested = session->suggestedCheckpointName();
    // The name carries markup on purpose: shown as rich text it would lose its tags and no longer
    // equal what was typed.
    prompter.texts.push_back("Verse & <b>1</b>");
    button->click();
    settle();
    // Ends the test if nothing was asked, since the next line takes the first request.
    ASSERT_EQ(prompter.textRequests.size(), 1u);
    const auto& asked = prompter.textRequests[0];
    EXPECT_EQ(asked.title, "Name this point in history");
    EXPECT_EQ(asked.placeholder, "Checkpoint name");
    EXPECT_EQ(asked.text, suggested);
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Name Checkpoint", "Cancel"}));
    ASSERT_TRUE(session->checkpoint(session->historyHead()));
    EXPECT_EQ(session->checkpoint(session->historyHead())->name, "Verse & <b>1</b>");

    // The head row carries the badge, the list its row, as plain text.
    auto* badge = list.findChild<CheckpointBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->name, QStringLiteral("Verse & <b>1</b>"));
    auto* checkpoints = list.findChild<CheckpointList*>();
    ASSERT_NE(checkpoints, nullptr);
    EXPECT_EQ(checkpoints->rows().size(), 1u);

    // Renaming: an empty name is refused and asked again with the reason, then taken.
    const auto items = CheckpointActions::items(*session, session->historyHead());
    // Two entries because the head already has a checkpoint; without one there is a single entry
    // that offers to name it.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, QStringLiteral("Rename Checkpoint…"));
    EXPECT_EQ(items[1].title, QStringLiteral("Remove Checkpoint"));
    // Two answers for one rename: the empty one is refused, which brings up the prompt again, and
    // that takes the second.
    prompter.texts.push_back("");
    prompter.texts.push_back("Chorus");
    items[0].run();
    settle();
    // One request from the first naming and two from the rename. The repeated prompt keeps the
    // refused text and differs in its message, which gives the reason.
    ASSERT_EQ(prompter.textRequests.size(), 3u);
    EXPECT_EQ(prompter.textRequests[1].title, "Rename checkpoint");
    EXPECT_EQ(prompter.textRequests[1].buttons.front(), "Rename");
    EXPECT_EQ(prompter.textRequests[2].text, "");
    EXPECT_FALSE(prompter.textRequests[2].message.empty());
    EXPECT_NE(prompter.textRequests[2].message, prompter.textRequests[1].message);
    EXPECT_EQ(session->checkpoint(session->historyHead())->name, "Chorus");

    // The entries are built again because they depend on whether the step has a checkpoint; the
    // earlier ones were made for its former name.
    CheckpointActions::items(*session, session->historyHead())[1].run();
    settle();
    EXPECT_FALSE(session->checkpoint(session->historyHead()));
    // The section is hidden and not deleted, which is why the pointer found earlier can still be
    // asked.
    EXPECT_TRUE(checkpoints->isHidden()) << "no checkpoints: no section at all";
    EXPECT_EQ(CheckpointActions::items(*session, session->historyHead())[0].title, QStringLiteral("Name Checkpoint Here…"));
}

TEST_F(SidePanes, AClientsStepNamesItsClientAndTheUsersOwnNone) {
    track(NewTrack::audio, "Mine");
    // The second argument is the step's origin. The helpers commit as "ui"; with "api:" in front
    // the rest names a client, and that part is what the chip shows.
    ASSERT_TRUE(session->commit("Add Track", "api:Mix Helper", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(handle(), revision, "track-api", "Theirs", 1, key, result);
        });
    })) << noticeText();
    settle();
    HistoryList list(*session);
    const auto& rows = list.shownRows();
    ASSERT_GE(rows.size(), 2u);
    // The row before the last is the user's own step and serves as the counterpart to the client's
    // last row.
    EXPECT_EQ(rows[rows.size() - 2].row->findChild<QWidget*>(QStringLiteral("clientChip")), nullptr);
    auto* chip = rows.back().row->findChild<QWidget*>(QStringLiteral("clientChip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Mix Helper"));

    // Its menu ends with the rename of its client; the user's own step has none.
    EXPECT_EQ(CheckpointActions::items(*session, rows[rows.size() - 2].entryID).size(), 1u);
    // The checkpoint entry, a divider and the rename. The divider is an entry like the others
    // whose run is empty, so an entry must be tested before it is run.
    const auto items = CheckpointActions::items(*session, rows.back().entryID);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[1].run) << "a divider";
    EXPECT_EQ(items[2].title, QStringLiteral("Rename “Mix Helper” in History…"));
    // Access is granted under the old name first, so that its absence after the rename shows the
    // rename took it away.
    APIGrants::set(*preferences, APIClient::Access::control, "Mix Helper");
    // The rename is dated by the session's clock: after the step, whatever the real date.
    if (const auto now = std::chrono::system_clock::now(); timers.wall() <= now)
        timers.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - timers.wall()) + std::chrono::hours(1));
    // Spaces around the name are dropped before it is stored. The alias is kept under the full
    // origin "api:Mix Helper", not under the name on the chip.
    prompter.texts.push_back("  Night Helper ");
    items[2].run();
    settle();
    ASSERT_FALSE(prompter.textRequests.empty());
    EXPECT_EQ(prompter.textRequests.back().title, "Rename “Mix Helper” in History");
    EXPECT_EQ(prompter.textRequests.back().placeholder, "New name");
    const auto aliases = ClientNames::all(*preferences);
    ASSERT_EQ(aliases.size(), 1u);
    // Keyed by the origin recorded in the step, so the step finds its new name without being
    // rewritten.
    EXPECT_EQ(aliases[0].origin, "api:Mix Helper");
    EXPECT_EQ(aliases[0].name, "Night Helper");
    EXPECT_FALSE(APIGrants::access(*preferences, "Mix Helper")) << "asked for permission again";

    // The step, made before the rename, shows the new name at once; a name of spaces records
    // nothing.
    EXPECT_EQ(session->history().back().originLabel(), "Night Helper");
    // Goes past the prompt straight to the session, so the check for an empty name has to hold
    // there as well. The count of aliases stays at one.
    session->renameClient("api:Mix Helper", "   ", timers.wall());
    EXPECT_EQ(ClientNames::all(*preferences).size(), 1u);
}

TEST_F(SidePanes, CancelledOrUnknownCheckpointPromptsChangeNothing) {
    // An id that belongs to no step is turned away before anything is asked, while a call without
    // an id does ask, once.
    session->promptCheckpoint(std::string("no-such-commit"));
    EXPECT_TRUE(prompter.textRequests.empty());
    session->promptCheckpoint(std::nullopt); // no answer scripted: cancelled
    EXPECT_EQ(prompter.textRequests.size(), 1u);
    EXPECT_TRUE(session->checkpoints().empty());
}

// ---------------------------------------------------------------- inspector panel

TEST_F(SidePanes, InspectorTabsSwapContentWithoutRebuildingIt) {
    InspectorPanel panel(*session);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(panel.tabBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Right pane"));
    EXPECT_EQ(panel.tabBar()->height, 22);
    EXPECT_EQ(panel.tab(), InspectorPanel::Tab::selection);
    // QScrollArea deletes its widget when another is set, unless it is taken out first. The panel
    // has to do that on each change of tab, or this pointer would no longer be the pane shown
    // after switching back.
    SessionPane* selection = panel.selectionPane();
    EXPECT_EQ(panel.scrollArea()->widget(), selection);
    ASSERT_EQ(panel.tabBar()->segments().size(), 2u);
    panel.tabBar()->segments()[1]->click();
    EXPECT_EQ(panel.tab(), InspectorPanel::Tab::history);
    EXPECT_EQ(panel.scrollArea()->widget(), panel.historyList());
    // A whole width drag while the history is open, so that neither the drag nor the change of tab
    // replaces the selection pane.
    panel.drag(0, ResizeHandle::Phase::began);
    panel.drag(-40, ResizeHandle::Phase::changed);
    panel.drag(-40, ResizeHandle::Phase::ended);
    panel.setTab(InspectorPanel::Tab::selection);
    EXPECT_EQ(panel.selectionPane(), selection);
    EXPECT_EQ(panel.scrollArea()->widget(), selection);
}

TEST_F(SidePanes, InspectorEdgeDragSharesTheWidthLiveAndStoresItOnceAtRelease) {
    InspectorPanel panel(*session);
    EXPECT_EQ(panel.width(), 264);
    // Counts writes of this one key. The connection ends with the panel, so the lambda is not
    // called after this local is gone.
    int stores = 0;
    QObject::connect(preferences.get(), &Preferences::changed, &panel, [&](const std::string& key) {
        if (key == "inspectorWidth") ++stores;
    });
    // The press already shares the width, unchanged at 264, before there is any travel.
    panel.drag(0, ResizeHandle::Phase::began);
    EXPECT_EQ(PanelDrag::shared().inspector(), 264);
    panel.drag(-40, ResizeHandle::Phase::changed);
    EXPECT_EQ(PanelDrag::shared().inspector(), 304);
    EXPECT_EQ(panel.width(), 304);
    // While the drag runs the width lives in the shared drag alone; the preference is written at
    // release.
    EXPECT_EQ(stores, 0);
    // 264 - 100 = 164 is below the minimum, so 230 is what gets stored. The shared width is
    // cleared at the same time, and the panel goes by the stored one again.
    panel.drag(100, ResizeHandle::Phase::ended);
    EXPECT_EQ(PanelDrag::shared().inspector(), std::nullopt);
    EXPECT_EQ(preferences->number("inspectorWidth"), 230);
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(panel.width(), 230);

    // A stored 900 shows capped by the window and is clamped by the first press.
    preferences->set("inspectorWidth", 900.0);
    // The stored width comes first, then the cap. Reading does not clamp 900, so only the cap
    // brings it down to 366.
    panel.setWidths(InspectorPanel::storedWidthOf(*preferences), 366);
    EXPECT_EQ(panel.width(), 366);
    panel.drag(0, ResizeHandle::Phase::began);
    // Even without travel the press clamps 900 to 480. That is still above the cap, so the visible
    // width stays at 366 while 480 is shared and later stored.
    EXPECT_EQ(PanelDrag::shared().inspector(), 480);
    EXPECT_EQ(panel.width(), 366) << "still capped until the width falls below the cap";
    panel.drag(0, ResizeHandle::Phase::ended);
    EXPECT_EQ(preferences->number("inspectorWidth"), 480);

    // A width at or below 0 in the file reads as the default.
    panel.setWidths(264, std::nullopt);
    preferences->set("inspectorWidth", -50.0);
    // No events are run in between: the panel follows the preference as soon as it is set.
    EXPECT_EQ(panel.width(), 264);
    preferences->set("inspectorWidth", 400.0);
    EXPECT_EQ(panel.width(), 400) << "the panel follows the key";
}

// ---------------------------------------------------------------- project pane: tracks

TEST_F(SidePanes, ProjectTracksFilterBySearchWhileTheCountStaysWhole) {
    const std::string drums = track(NewTrack::audio, "Drums");
    track(NewTrack::instrument, "Keys");
    // Two devices on one track, so a header that counted devices would show more than the 2 tracks
    // expected below.
    session->tracks().addTrim(drums);
    session->tracks().addTrim(drums);
    settle();
    ProjectPane pane(*session);
    EXPECT_EQ(pane.tracksHeader()->count(), 2);
    ASSERT_EQ(pane.trackRows().size(), 2u) << "no master row without a master device";
    // The note track without an instrument shows the dimmed built-in keys line.
    EXPECT_EQ(pane.trackRows()[0].second->findChild<PaneRow*>(QStringLiteral("defaultKeys")), nullptr);
    // Each row entry pairs the track's id with its widget, and the line for the built-in keys is
    // looked for inside that widget only.
    auto* keys = pane.trackRows()[1].second->findChild<PaneRow*>(QStringLiteral("defaultKeys"));
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->fields().dimmed);
    EXPECT_EQ(keys->fields().title, QStringLiteral("Quorl Keys"));

    pane.setSearch(QStringLiteral("dru"));
    ASSERT_EQ(pane.trackRows().size(), 1u);
    EXPECT_EQ(pane.trackRows()[0].first, drums);
    EXPECT_EQ(pane.tracksHeader()->count(), 2);
    // The word finds the master only when it has a device. Neither track name contains it, so the
    // list is empty until the effect is added, and then the pane applies the same search to the
    // new state.
    pane.setSearch(QStringLiteral("Mas"));
    EXPECT_TRUE(pane.trackRows().empty());
    hostedEffect(std::string(masterID), "glue", "Glue");
    ASSERT_EQ(pane.trackRows().size(), 1u);
    EXPECT_EQ(pane.trackRows()[0].first, "@master");

    // A closed section opens while searching and closes again when the search is cleared.
    preferences->set("project.tracksOpen", false);
    // The stored setting is already false here; the search overrides what is shown without writing
    // to it, so clearing the search brings the closed section back.
    EXPECT_TRUE(pane.tracksHeader()->open());
    pane.setSearch(QString());
    EXPECT_FALSE(pane.tracksHeader()->open());
    EXPECT_TRUE(pane.trackRows().empty());
}

TEST_F(SidePanes, BypassedDeviceOffersTurnOnWhichMakesEnableDevice) {
    const std::string t = track(NewTrack::audio, "Vox");
    session->tracks().addTrim(t);
    settle();
    ProjectPane pane(*session);
    // A copy, which does not follow later commits. That is why the device is read again after the
    // change, before its menu is filled.
    Processor device = session->state().devicesOn(t).at(0);
    pane.toggleBypass(device);
    settle();
    EXPECT_EQ(session->history().back().label, "Bypass Device");
    device = session->state().devicesOn(t).at(0);
    ASSERT_TRUE(device.bypassed);
    QMenu menu;
    pane.fillDeviceMenu(menu, device);
    const auto titles = menuTitles(menu);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[1], "Turn On");
    // Whether the manual entry belongs in the menu is taken from the device itself: only a plugin
    // id that starts with "stock:" has a page.
    const bool stock = device.plugin && device.plugin->starts_with("stock:");
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Open in the Manual") != titles.end(), stock);
    // trigger() runs the entry's action as choosing it would, so the menu need not be opened.
    menuAction(menu, QStringLiteral("Turn On"))->trigger();
    settle();
    EXPECT_EQ(session->history().back().label, "Enable Device");
    EXPECT_FALSE(session->state().devicesOn(t).at(0).bypassed);
}

TEST_F(SidePanes, TrackRowsTakeOnlyDeviceDragsThatNameSomething) {
    const std::string t = track(NewTrack::instrument, "Lead");
    ProjectPane pane(*session);
    // Compared again after both refusals: neither may add a step to the history.
    const std::size_t steps = session->history().size();
    // A drop needs two things that agree: a text that names a device or instrument, and a pending
    // device drag in this process. The first attempt lacks the drag, the second has the drag but a
    // text that leads nowhere.
    QMimeData instrument;
    instrument.setText(QStringLiteral("quorl-add-instrument:sampler"));
    EXPECT_FALSE(pane.dropDevice(instrument, t)) << "refused without a device drag of ours";
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument::sampler};
    QMimeData garbage;
    garbage.setText(QStringLiteral("quorl-device:some-device"));
    EXPECT_FALSE(pane.dropDevice(garbage, t)) << "a text that names nothing is not a success";
    // A refused drop uses up the pending drag as well, so it has to be set again before the drop
    // that is meant to work.
    EXPECT_FALSE(DeviceDrag::current());
    EXPECT_EQ(session->history().size(), steps);
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument::sampler};
    EXPECT_TRUE(pane.dropDevice(instrument, t));
    settle();
    EXPECT_TRUE(session->tracks().sampler(t).has_value());
}

// ---------------------------------------------------------------- project pane: audio

TEST_F(SidePanes, RemovingTheOneUnusedSoundAsksThenMakesOneStep) {
    const std::string kick = pooled("Kick.wav");
    ProjectPane pane(*session);
    EXPECT_EQ(pane.audioHeader()->count(), 1);
    ASSERT_EQ(pane.listedSources().size(), 1u);
    // The footer is a button only while something is unused; once nothing is, footer() gives null.
    auto* footer = qobject_cast<QPushButton*>(pane.footer());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), QStringLiteral("1 unused · Remove…"));

    // No choice has been queued, so the prompter answers with its last button, here Cancel, and
    // the source must survive.
    footer->click(); // declined: the prompter's last button
    settle();
    ASSERT_TRUE(prompter.lastChoice);
    EXPECT_EQ(prompter.lastChoice->title, "Remove “Kick” from the project?");
    EXPECT_EQ(prompter.lastChoice->buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    EXPECT_NE(source(kick), nullptr);

    // The answer is a position among the buttons: 0 is "Remove".
    prompter.choices.push_back(0);
    // Fetched again rather than reused, because the pane may have built a new footer since the
    // first click.
    footer = qobject_cast<QPushButton*>(pane.footer());
    footer->click();
    settle();
    EXPECT_EQ(source(kick), nullptr);
    EXPECT_EQ(session->history().back().label, "Remove Audio");
    EXPECT_EQ(noticeText(), "Removed the audio from the project");
    EXPECT_EQ(pane.audioHeader()->count(), 0);
    EXPECT_EQ(pane.footer(), nullptr);
    EXPECT_EQ(pane.audioMessage(),
              QStringLiteral("Drop audio here or onto the arrangement. WAV, AIFF, MP3, AAC, FLAC and more."));
}

TEST_F(SidePanes, ASoundOnlyASamplerPlaysShowsNoUseAndCannotBeRemoved) {
    const std::string hit = pooled("Hit.wav", 4800);
    const std::string keys = track(NewTrack::instrument, "Pads");
    ASSERT_TRUE(session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
        return session->engine().run([&](const char* key, quorl_result* result) {
            // The zone refers to the source by its id. This reference, with no clip anywhere, is
            // what keeps the sound in use.
            const std::string patch = "v=1;zone=src:" + hit;
            return quorl_project_add_sampler(handle(), revision, keys.c_str(), "sampler-1", "Sampler", patch.c_str(), key,
                                             result);
        });
    })) << noticeText();
    settle();
    ProjectPane pane(*session);
    ASSERT_EQ(pane.listedSources().size(), 1u);
    // The number counts clips, so it is 0 here, and 4800 frames at 48000 a second are 0.100 s.
    // Zero clips does not mean unused: the row is not dimmed, there is no footer and removal is
    // disabled.
    EXPECT_EQ(pane.sourceList()->fields(0).detail, QStringLiteral("0×  0:00.100"));
    EXPECT_FALSE(pane.sourceList()->fields(0).dimmed);
    EXPECT_EQ(pane.footer(), nullptr);
    QMenu menu;
    pane.fillSourceMenu(menu, pane.listedSources()[0], false);
    EXPECT_FALSE(menuAction(menu, QStringLiteral("Remove from Project…"))->isEnabled());
    EXPECT_NE(menuAction(menu, QStringLiteral("Add to “Pads” Sampler")), nullptr);

    // Takes effect at once. The list is empty although the project has a sound, so the message has
    // to differ from the one for an empty project.
    preferences->set("project.unusedOnly", true);
    EXPECT_TRUE(pane.listedSources().empty());
    EXPECT_EQ(pane.audioMessage(), QStringLiteral("Every sound is in use."));
    QMenu options;
    pane.fillOptions(options);
    EXPECT_FALSE(menuAction(options, QStringLiteral("Remove 0 Unused Sounds…"))->isEnabled());
}

TEST_F(SidePanes, ShowInFileManagerOpensTheFolderNotTheFile) {
    // The name has a second extension inside it, so a mistake in cutting the path would show in
    // the opened address.
    const std::string id = pooled("run.desktop.wav");
    ProjectPane pane(*session);
    OpenedURLs opened;
    // Takes over file addresses for the whole process. It is removed right after the trigger,
    // before an ASSERT could leave the test and destroy the receiver while it is still registered;
    // the address therefore has to arrive during the trigger.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QMenu menu;
    pane.fillSourceMenu(menu, *source(id), true);
    menuAction(menu, QStringLiteral("Show in File Manager"))->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(folder.path()));
}

TEST_F(SidePanes, DraggingASourceClearsAPendingDeviceDragAndCarriesItsText) {
    const std::string id = pooled("Loop.wav");
    ProjectPane pane(*session);
    // Left over as if an earlier device drag had never ended; starting a source drag has to clear
    // it.
    DeviceDrag::current() = DeviceDrag::Payload{BuiltInInstrument::sampler};
    QString carried;
    // Starts as true so that the test also fails if the callback is never called.
    bool pendingDuringDrag = true;
    QWidget row;
    // The callback takes the place of the blocking drag loop. The pending drag is read inside it,
    // because what counts is the state while the source is being dragged.
    pane.dragSource(row, *source(id), [&](QDrag& drag) {
        carried = drag.mimeData()->text();
        pendingDuringDrag = DeviceDrag::current().has_value();
        return Qt::CopyAction;
    });
    EXPECT_FALSE(pendingDuringDrag);
    EXPECT_EQ(carried, QStringLiteral("quorl-source:") + QString::fromStdString(id));
    QMimeData data;
    // Only the text goes into the new data, so nothing else about the drag is needed to recognise
    // the source.
    data.setText(carried);
    const auto read = SourceDrag::read(data);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sourceID, id) << "the arrangement reads the same text back";
}

// The platform's drag loop replaced by handing the drag's data to the arrangement, as a drop
// there would: the source lands as a clip.
TEST_F(SidePanes, ASourceRowDroppedOnTheArrangementBecomesAClip) {
    const std::string id = pooled("Loop.wav", 9600);
    ProjectPane pane(*session);
    ArrangementCanvas canvas(*session);
    // Gives the canvas an area that contains the drop point used below.
    canvas.resize(800, 400);
    QWidget row;
    const Qt::DropAction action = pane.dragSource(row, *source(id), [&](QDrag& drag) {
        // The hover comes first, as in a real drag: performDrop is given no position, so the place
        // must already be known from updateDrop. A refused hover ends the drag without a drop.
        if (canvas.updateDrop(*drag.mimeData(), QPointF(200, 40), true) == Qt::IgnoreAction) return Qt::IgnoreAction;
        return canvas.performDrop(*drag.mimeData(), true) ? Qt::CopyAction : Qt::IgnoreAction;
    });
    settle();
    EXPECT_EQ(action, Qt::CopyAction) << noticeText();
    ASSERT_EQ(session->state().audioClips.notes().size(), 1u);
    EXPECT_EQ(session->state().audioClips.notes()[0].sourceID, id);
    ASSERT_EQ(pane.listedSources().size(), 1u);
    // One clip now plays the source, and 9600 frames at 48000 a second are 0.200 s. The pane has
    // followed the drop without being told.
    EXPECT_EQ(pane.sourceList()->fields(0).detail, QStringLiteral("1×  0:00.200"));
}

TEST_F(SidePanes, AudioOptionsSortMenuChecksTheStoredOrderOnly) {
    // Added with 10 before 2, so the order added and the order by name differ, and "Take 2" in
    // front can only come from the sort.
    pooled("Take 10.wav");
    pooled("Take 2.wav");
    ProjectPane pane(*session);
    EXPECT_EQ(pane.optionsButton()->accessibleName(), QStringLiteral("Audio options"));
    // A value that is none of the known orders: the menu then checks nothing instead of pretending
    // that a default was chosen.
    preferences->set("project.audioSort", std::string("sideways"));
    QMenu menu;
    pane.fillOptions(menu);
    // The sort orders are a submenu under the first entry of the options.
    QMenu* sort = menu.actions().at(0)->menu();
    ASSERT_NE(sort, nullptr);
    for (QAction* action : sort->actions()) EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
    sort->actions().at(1)->trigger(); // "Name"
    EXPECT_EQ(preferences->text("project.audioSort"), "name");
    ASSERT_EQ(pane.listedSources().size(), 2u);
    EXPECT_EQ(ProjectPane::sourceName(pane.listedSources()[0].path), QStringLiteral("Take 2"));
}

TEST_F(SidePanes, AssistiveTechnologyOpensDevicesFromTheirRowsAndReachesTheAudioOptions) {
    const std::string t = track(NewTrack::audio, "Vox");
    session->tracks().addTrim(t);
    settle();
    ProjectPane pane(*session);
    pane.resize(264, 640);
    pane.show();
    settle();
    const Processor device = session->state().devicesOn(t).at(0);
    // The row is looked up by its accessible name, the same text a screen reader would announce
    // for the device.
    PaneRow* row = nullptr;
    for (PaneRow* each : pane.findChildren<PaneRow*>())
        if (each->accessibleName() == QString::fromStdString(device.name)) row = each;
    ASSERT_NE(row, nullptr) << device.name;
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    // The parts inside the row must not appear as elements of their own, or the reader would have
    // to step through each of them.
    EXPECT_EQ(button->childCount(), 0) << "one element for the whole row";
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_EQ(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The default action opens the device as a click does: here the device is missing, so
    // opening it says so.
    session->plugins().missing.insert(device.id);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The notice is there as soon as the action returns, with no events run in between.
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_NE(session->notice()->text.find("isn't installed"), std::string::npos) << session->notice()->text;
    // Undoes the mark made for the action above, so the rest of the test runs with the device
    // present again.
    session->plugins().missing.erase(device.id);

    QAccessibleInterface* options = QAccessible::queryAccessibleInterface(pane.optionsButton());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(options->text(QAccessible::Name), QStringLiteral("Audio options"));
    // The entries can be reached as children of the button without opening its menu first.
    ASSERT_EQ(options->childCount(), 2);
    EXPECT_EQ(options->child(0)->text(QAccessible::Name), QStringLiteral("Unused Only"));
    EXPECT_EQ(options->child(1)->text(QAccessible::Name), QStringLiteral("Import Audio…"));
    // Compared with the value before the press, so the test does not depend on the default of the
    // setting.
    const bool before = preferences->boolean("project.unusedOnly");
    options->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(preferences->boolean("project.unusedOnly"), !before);
}

// Grabs of both tabs of the right pane and of the project pane, in a dark and a light theme,
// into QUORL_SIDEPANE_GRABS when set (else a temporary folder). Each is checked for the pane's
// own ground near its bottom corner, where no row reaches.
TEST_F(SidePanes, GrabsOfBothTabsAndTheProjectPaneInTwoThemes) {
    // The name contains markup characters, so the pictures also show whether a row treats it as
    // plain text.
    const std::string t = track(NewTrack::audio, "Drums & <b>Bass</b>");
    session->tracks().addTrim(t);
    pooled("Kick.wav");
    const char* target = std::getenv("QUORL_SIDEPANE_GRABS");
    // A variable that is set but empty counts as not set; the pictures then go to the temporary
    // folder and vanish with it.
    const QString folderPath = target != nullptr && *target != '\0' ? QString::fromLocal8Bit(target) : folder.path();
    QDir().mkpath(folderPath);
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        // Chosen before the panes are built below, so each round has new panes made under its own
        // theme.
        ThemeStore::shared().select(theme);
        const QString themeName = QString::fromLatin1(rawValue(theme).data());
        const auto save = [&](QWidget& view, const QString& part) -> QImage {
            // Keeps a width the view already has, such as the 240 given to the project pane, and
            // falls back to 264; the height is the same for all.
            view.resize(view.width() > 0 ? view.width() : 264, 640);
            view.show();
            // Runs the pending layout work first, so the picture shows the finished pane.
            settle();
            const QImage image = view.grab().toImage();
            const QString name = QStringLiteral("%1/%2-%3.png").arg(folderPath, part, themeName);
            EXPECT_TRUE(image.save(name)) << name.toStdString();
            return image;
        };
        InspectorPanel panel(*session);
        const QImage selection = save(panel, QStringLiteral("inspector"));
        panel.setTab(InspectorPanel::Tab::history);
        const QImage history = save(panel, QStringLiteral("history"));
        // Same panel, size and theme for both pictures, so a difference comes from the content of
        // the tab.
        EXPECT_NE(selection, history);
        // Four pixels in from the right and bottom edges. The expected colour comes from the
        // current palette, so the check follows the theme of the round.
        EXPECT_EQ(history.pixelColor(history.width() - 4, history.height() - 4).rgb(),
                  paletteColor(ThemeStore::shared().palette().surface).rgb());
        ProjectPane pane(*session);
        pane.resize(240, 640);
        const QImage project = save(pane, QStringLiteral("project"));
        EXPECT_EQ(project.pixelColor(project.width() - 4, project.height() - 4).rgb(),
                  paletteColor(ThemeStore::shared().palette().surface).rgb());
    }
    // The store is shared by the process and would otherwise stay on daylight, the last theme of
    // the loop, for whatever runs next.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace

#include "SidePanesTest.moc"
