/*
 * Drives the menu bar that StudioMenus installs on a real main window and checks its titles,
 * enabled flags, ticks and shortcuts against a live session. State flows one way through the
 * MenuBinder: a change in the session asks for a refresh, the refresh runs with the pending
 * events, and the actions then show the new state. Choosing an item goes the other way, into the
 * session or into a hook that the fixture counts. Tests therefore change something, call settle
 * and only then read an item. Later tests send real key presses, act on a focused text field and
 * measure the drawn pixels of a menu.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/input/KeyCodes.h"
#include "studio/ui/commands/MenuBinder.h"
#include "studio/ui/commands/StudioMenus.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/app/WindowFactories.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quorl::studio;

namespace {

// The menu bar on a shown studio window over a real session; every hook only counts.
class Menus : public SessionFixture {
protected:
    // The hooks are filled in before install receives them, and the window is shown and active
    // before a test begins, because key presses reach application shortcuts only through an active
    // window.
    void SetUp() override {
        make();
        WindowFactories::install();
        session->arrangementViewport().setLaneWidth(1000);
        window = std::make_unique<QMainWindow>();
        window->setObjectName("studio");
        window->resize(800, 600);
        for (const char* name : {"showWindow", "manual", "quit", "close", "fullScreen", "report", "updates",
                                 "checkpoint", "minimize"})
            calls[name] = 0;
        // Keeps the kinds in the order they were asked for, so a test can compare the whole list
        // and notice a window that was asked for twice.
        hooks.showWindow = [this](int kind) {
            ++calls["showWindow"];
            windowsShown.push_back(kind);
        };
        // The page is checked inside the hook, so it holds for each way of opening the manual, by
        // menu or by key.
        hooks.openManual = [this](const std::string& page) {
            ++calls["manual"];
            EXPECT_EQ(page, "index");
        };
        hooks.requestQuit = [this] { ++calls["quit"]; };
        hooks.closeStudio = [this] { ++calls["close"]; };
        hooks.toggleFullScreen = [this] { ++calls["fullScreen"]; };
        hooks.reportProblem = [this] { ++calls["report"]; };
        hooks.checkForUpdates = [this] { ++calls["updates"]; };
        hooks.promptCheckpoint = [this] { ++calls["checkpoint"]; };
        hooks.minimize = [this] { ++calls["minimize"]; };
        binder = &StudioMenus::install(*window, *session, *preferences, hooks);
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        // A fatal failure in SetUp keeps the test body from running, so no key test goes on with a
        // window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The window goes first, while the counters its hooks write to still exist; left to the
    // destructor, it would outlive them, as members are destroyed in reverse order. The theme
    // store is shared by the whole process, so the theme is put back for the next test.
    void TearDown() override {
        window.reset();
        ThemeStore::shared().select(ThemeID::ultramarine);
    }
    // Menu refreshes wait in the event queue. Without this call after a change, an item still
    // shows its earlier state.
    void settle() { QCoreApplication::processEvents(); }
    // Has to return a reference even when the lookup fails, hence the shared blank action. The
    // failure is recorded and the test goes on with an item that has no text.
    QAction& item(const std::string& id) {
        QAction* found = binder->action(id);
        EXPECT_NE(found, nullptr) << id;
        static QAction none;
        return found != nullptr ? *found : none;
    }
    QString title(const std::string& id) { return item(id).text(); }
    bool enabled(const std::string& id) { return item(id).isEnabled(); }
    bool checked(const std::string& id) { return item(id).isChecked(); }
    // The id must name an item that holds a submenu, since menu() is null for a plain item.
    std::vector<QString> titles(const std::string& submenuID) {
        std::vector<QString> out;
        for (QAction* a : item(submenuID).menu()->actions()) out.push_back(a->text());
        return out;
    }

    struct State {
        std::string id;
        QString title; // empty: not checked
        bool enabled;
    };
    // Settles first, so callers can change the session and call this directly. The trace adds the
    // item's id to a failure, which the line number inside the loop could not tell.
    void expectStates(const std::vector<State>& states) {
        settle();
        for (const State& s : states) {
            SCOPED_TRACE(s.id);
            if (!s.title.isEmpty()) {
                EXPECT_EQ(title(s.id), s.title);
            }
            EXPECT_EQ(enabled(s.id), s.enabled);
        }
    }

    std::unique_ptr<QMainWindow> window;
    MenuHooks hooks;
    // Not owned here. It is set by install in SetUp and not used once the window has been reset.
    MenuBinder* binder = nullptr;
    std::map<std::string, int> calls;
    std::vector<int> windowsShown;
};

TEST_F(Menus, TheBarHoldsTheMenusInOrderEveryKeyAnApplicationShortcut) {
    std::vector<QString> menus;
    for (QAction* a : window->menuBar()->actions()) menus.push_back(a->text());
    EXPECT_EQ(menus, (std::vector<QString>{"Quorl", "File", "Edit", "Track", "Transport", "View", "Window", "Help"}));
    int keyed = 0;
    // A named std::function, because the lambda has to call itself for submenus. An item with a
    // submenu is walked into and then still checked for a shortcut of its own.
    std::function<void(QMenu&)> walk = [&](QMenu& menu) {
        for (QAction* a : menu.actions()) {
            if (a->menu() != nullptr) walk(*a->menu());
            if (a->shortcut().isEmpty()) continue;
            ++keyed;
            EXPECT_EQ(a->shortcutContext(), Qt::ApplicationShortcut) << a->text().toStdString();
            EXPECT_FALSE(a->text().contains("   ")) << a->text().toStdString();
            // Key routing has its own lookup by declared key, so a shortcut it cannot express
            // would work in studio windows and be missed there.
            EXPECT_FALSE(KeyRouter::keyEquivalent(*a).isEmpty()) << a->text().toStdString();
        }
    };
    for (QAction* a : window->menuBar()->actions()) walk(*a->menu());
    // Guards against a walk that finds nothing: the checks inside the loop would then pass without
    // having run.
    EXPECT_GT(keyed, 35);
    struct Key {
        std::string id;
        QString shortcut;
    };
    for (const Key& k : std::vector<Key>{{"save-as", "Ctrl+Shift+S"}, {"settings", "Ctrl+,"}, {"quit", "Ctrl+Q"},
                                         {"tap-tempo", "Alt+T"}, {"plugin-windows", "Ctrl+Alt+U"},
                                         {"history-map", "Ctrl+Shift+H"}, {"manual", "Ctrl+?"},
                                         {"zoom-in", "Ctrl+="}, {"song-info", "Ctrl+Alt+I"}})
        EXPECT_EQ(item(k.id).shortcut().toString(QKeySequence::PortableText), k.shortcut) << k.id;
    // Titles naming a key of key routing carry no shortcut of their own: the key stands in the
    // key column all the same, never inside the label.
    for (const char* id : {"play", "loop", "mute-tracks", "solo-tracks", "library"}) {
        EXPECT_TRUE(item(id).shortcut().isEmpty()) << id;
        EXPECT_FALSE(item(id).text().contains("   ")) << id;
    }
    // QMenu draws the text behind a tab in the shortcut column, so the key is visible without the
    // action owning a shortcut.
    EXPECT_EQ(title("mute-tracks"), "Mute Selected Tracks\tShift+M");
    EXPECT_EQ(title("solo-tracks"), "Solo Selected Tracks\tS");
    EXPECT_EQ(title("library"), "Library\tY");
    EXPECT_EQ(title("about"), "About Quorl");
    // A key with Meta reads Ctrl first, as every key text of the studio does, not Qt's way.
    EXPECT_EQ(title("full-screen"), "Full Screen\tCtrl+Meta+F");
    EXPECT_EQ(item("full-screen").shortcut().toString(QKeySequence::PortableText), "Meta+Ctrl+F");
}

TEST_F(Menus, FileMenuFollowsTheDocument) {
    // A blank project can be saved and exported but not closed, and it has no song info to show.
    // One added track is enough to enable the last two.
    expectStates({{"new", "New Project", true},
                  {"open", "Open…", true},
                  {"open-recent", "Open Recent", false}, // shown, disabled, never hidden
                  {"import", "Import Audio…", true},
                  {"open-demo", "Open a Demo", true},
                  {"close", "Close Project", false},
                  {"save", "Save", true},
                  {"song-info", "Song Info…", false},
                  {"export", "Export…", true}});
    ASSERT_TRUE(addTrack("a"));
    // An empty title leaves the text unchecked, so these entries test the enabled flag alone.
    expectStates({{"close", "", true}, {"song-info", "", true}});
    // The export state is assigned straight to the member, so the test asks for the refresh itself
    // instead of settling.
    session->exportState = Engine::ExportRunning{};
    binder->refresh();
    EXPECT_FALSE(enabled("export"));
    session->exportState = Engine::ExportIdle{};
    binder->refresh();
    EXPECT_TRUE(enabled("export"));
    item("export").trigger();
    EXPECT_TRUE(session->showsExport());
    item("song-info").trigger();
    EXPECT_EQ(windowsShown, (std::vector<int>{static_cast<int>(SecondaryWindows::Kind::songInfo)}));
    item("close").trigger();
    EXPECT_EQ(calls["close"], 1);
    // One entry per demo song, titled as stored.
    std::vector<QString> demos;
    for (const auto& song : Session::demoSongs()) demos.push_back(QString::fromStdString(song.name));
    EXPECT_EQ(titles("open-demo"), demos);
}

TEST_F(Menus, EditMenuNamesTheStepsAndTheCheckpoint) {
    expectStates({{"undo", QString::fromStdString(session->undoTitle()), false},
                  {"redo", QString::fromStdString(session->redoTitle()), false},
                  {"checkpoint", "Name Checkpoint…", true},
                  {"go-to-checkpoint", "Go to Checkpoint", false},
                  {"duplicate", "Duplicate", true},
                  {"duplicate-special", "Duplicate Special", false},
                  {"duplicate-linked", "Duplicate Linked", false}, // blocked with its submenu
                  {"repeat", "Repeat…", false},
                  {"select-all", "Select All", true},
                  {"select-track-clips", "Select Clips on Selected Tracks", false},
                  {"cut", "Cut", false}});
    // The "&" in the name is deliberate: Qt reads a single one in an action's text as the mark of
    // a mnemonic, and only "&&" is drawn as the character.
    ASSERT_TRUE(addTrack("a", "Add Track & Co"));
    expectStates({{"undo", QString::fromStdString(session->undoTitle()).replace("&", "&&"), true}});
    // Makes sure that the track's name reached the undo title; without an ampersand in it, the
    // comparison above would prove nothing about escaping.
    EXPECT_TRUE(title("undo").contains("&&"));
    item("undo").trigger();
    settle();
    EXPECT_TRUE(enabled("redo"));
    EXPECT_EQ(title("redo"), QString::fromStdString(session->redoTitle()).replace("&", "&&"));
    item("redo").trigger();
    // nameCheckpoint returns a value when it fails, so an empty result is the success case.
    ASSERT_FALSE(session->nameCheckpoint("First").has_value());
    ASSERT_TRUE(addTrack("b"));
    ASSERT_FALSE(session->nameCheckpoint("Second").has_value());
    expectStates({{"checkpoint", "Rename Checkpoint…", true}, {"go-to-checkpoint", "", true}});
    // The menu lists the newest checkpoint first, while the session's own list starts with the
    // oldest. That is why entry 1 and checkpoints().front() below both stand for "First".
    EXPECT_EQ(titles("go-to-checkpoint"), (std::vector<QString>{"Second", "First"}));
    const auto entries = item("go-to-checkpoint").menu()->actions();
    EXPECT_FALSE(entries[0]->isEnabled()); // the head is already there
    EXPECT_TRUE(entries[1]->isEnabled());
    // Jumping moves the history head to a commit that has a checkpoint, so the checkpoint item
    // still offers to rename and not to name.
    entries[1]->trigger();
    settle();
    EXPECT_EQ(session->historyHead(), session->checkpoints().front().commitID);
    EXPECT_EQ(title("checkpoint"), "Rename Checkpoint…");
    item("checkpoint").trigger();
    EXPECT_EQ(calls["checkpoint"], 1);

    Selection selection;
    // Only the primary track is set and the set of track ids stays empty. That is enough to select
    // a track's clips, but Duplicate Special stays disabled.
    selection.primaryTrackID = "a";
    session->setSelection(selection);
    expectStates({{"select-track-clips", "", true}, {"duplicate-special", "", false}});
}

TEST_F(Menus, TrackMenuFollowsTheSelection) {
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(addTrack("b"));
    // With nothing selected, "mute-tracks" stays enabled, unlike the "mute" row of StudioCommands,
    // while the other items that act on selected tracks are disabled.
    expectStates({{"new-audio", "New Audio Track", true},
                  {"random-colours", "Random Colours for Selected Tracks", false},
                  {"duplicate-tracks", "Duplicate Selected Tracks", false},
                  {"group-bus", "Group Selected Tracks into Bus", false},
                  {"duplicate-track", "Duplicate Track", false},
                  {"freeze", "Freeze Track", false},
                  {"mute-tracks", "Mute Selected Tracks\tShift+M", true},
                  {"mute-selected", "Mute Selected Clips or Notes\tM", false},
                  {"delete-tracks", "Delete Selected Tracks…", false}});
    Selection one;
    // The primary track and the set of ids are filled separately: "duplicate-track" works on the
    // former and "duplicate-tracks" on the latter.
    one.primaryTrackID = "a";
    one.trackIDs = {"a"};
    session->setSelection(one);
    // One selected track is a selection to duplicate too, beside the primary track's own item.
    expectStates({{"random-colours", "", true}, {"duplicate-tracks", "", true}, {"group-bus", "", true},
                  {"duplicate-track", "", true}, {"freeze", "Freeze Track", true}, {"delete-tracks", "", true}});
    Selection two = one;
    two.trackIDs = {"a", "b"};
    session->setSelection(two);
    expectStates({{"duplicate-tracks", "", true}});
    item("mute-tracks").trigger();
    settle();
    // Looks at the two selected tracks alone, so the test does not depend on what else the project
    // holds.
    for (const Track& t : session->state().tracks.notes())
        if (t.id == "a" || t.id == "b") {
            EXPECT_TRUE(t.muted) << t.id;
        }
    const auto before = session->state().tracks.notes().size();
    item("new-bus").trigger();
    EXPECT_EQ(session->state().tracks.notes().size(), before + 1);
}

TEST_F(Menus, TransportTitlesAndChecksFollowTheClockAndSwitches) {
    expectStates({{"play", "Play\tSpace", true}, {"record", "Record\tR", true}, {"tap-tempo", "Tap Tempo", true}});
    // The counter is read after expectStates has settled, so no refresh left over from the set-up
    // is counted below.
    const auto refreshes = binder->refreshes();
    session->transportClock().setPlaying(true);
    session->transport().setLoop(FrameRange{0, 48000 * 8}, true);
    // Flipped relative to its current value, so it is a real change whatever the default is; the
    // tick is then compared with the session and not with a constant.
    session->setFollowPlayhead(!session->followPlayhead());
    settle();
    // Three changes, one refresh.
    EXPECT_EQ(binder->refreshes(), refreshes + 1);
    // The title changes in front of the tab while the key behind it stays.
    EXPECT_EQ(title("play"), "Stop\tSpace");
    EXPECT_TRUE(checked("loop"));
    EXPECT_EQ(checked("follow"), session->followPlayhead());
    session->transportClock().setPlaying(false);
    settle();
    EXPECT_EQ(title("play"), "Play\tSpace");
    // Choosing a toggle flips the value through the session.
    item("metronome").trigger();
    settle();
    EXPECT_TRUE(session->transport().metronomeEnabled());
    EXPECT_TRUE(checked("metronome"));
    item("return-on-stop").trigger();
    settle();
    EXPECT_EQ(checked("return-on-stop"), session->transport().returnToStartOnStop());
    // The position alone never refreshes the menus.
    const auto quiet = binder->refreshes();
    // The signals are sent by hand, so the test needs no running clock. They come again and again
    // during playback, and a refresh for each would redo the menus without any visible change.
    emit session->transportClock().positionChanged();
    emit session->transportClock().published();
    settle();
    EXPECT_EQ(binder->refreshes(), quiet);
}

TEST_F(Menus, ViewMenuSwitchesPanesThemesAndZoom) {
    expectStates({{"command-palette", "Command Palette…", true}, {"theme", "Theme", true}});
    EXPECT_EQ(titles("theme"), (std::vector<QString>{"Ultramarine", "Pitch Black", "Playful", "Daylight"}));
    // Fetches the action anew on each use, so no pointer is held across a refresh. The index
    // follows the titles above: 0 is Ultramarine and 3 is Daylight.
    auto themeAction = [&](int i) { return item("theme").menu()->actions().at(i); };
    // Relies on TearDown putting the shared store back to Ultramarine after each test.
    EXPECT_TRUE(themeAction(0)->isChecked());
    themeAction(3)->trigger();
    settle();
    EXPECT_EQ(ThemeStore::shared().theme(), ThemeID::daylight);
    EXPECT_FALSE(themeAction(0)->isChecked());
    EXPECT_TRUE(themeAction(3)->isChecked());
    // Turning off the ticked theme keeps it.
    themeAction(3)->trigger();
    settle();
    EXPECT_EQ(ThemeStore::shared().theme(), ThemeID::daylight);
    EXPECT_TRUE(themeAction(3)->isChecked());

    EXPECT_TRUE(checked("library"));
    item("library").trigger();
    settle();
    EXPECT_FALSE(session->showsLibrary());
    EXPECT_FALSE(checked("library"));
    EXPECT_FALSE(checked("transport-bottom"));
    item("transport-bottom").trigger();
    settle();
    EXPECT_TRUE(preferences->boolean("pref.transportAtBottom"));
    EXPECT_TRUE(checked("transport-bottom"));

    // One step in and one step out must cancel each other and bring back the scale the view
    // started with.
    const double scale = session->arrangementViewport().pixelsPerSample();
    item("zoom-in").trigger();
    item("zoom-out").trigger();
    EXPECT_DOUBLE_EQ(session->arrangementViewport().pixelsPerSample(), scale);
    // The mixer is open before its item is chosen, so an item that toggled would close it and fail
    // here.
    session->setLowerPanel(LowerPanel::mixer);
    item("mixer").trigger();
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer); // never hides, unlike the X key
    item("editor").trigger();
    EXPECT_EQ(session->lowerPanel(), LowerPanel::editor);
    item("history-map").trigger();
    EXPECT_EQ(windowsShown, (std::vector<int>{static_cast<int>(SecondaryWindows::Kind::history)}));
}

TEST_F(Menus, KeysReachTheActionsFromEveryWindowButNotWhenDisabled) {
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(session->showsCommandPalette());
    // Closed again, so that the same key sent to the second window has something to change.
    session->setShowsCommandPalette(false);
    // Offscreen, Ctrl+? arrives as the question mark with Control alone.
    QTest::keyClick(window.get(), Qt::Key_Question, Qt::ControlModifier);
    EXPECT_EQ(calls["manual"], 1);

    // A secondary window: the studio's keys work there too.
    QWidget secondary;
    secondary.setObjectName("history");
    secondary.show();
    QApplication::setActiveWindow(&secondary);
    // Shortcuts are matched against the active window, so the presses below would prove nothing
    // before the switch has taken place.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&secondary));
    QTest::keyClick(&secondary, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(session->showsCommandPalette());
    QTest::keyClick(&secondary, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(windowsShown, (std::vector<int>{static_cast<int>(SecondaryWindows::Kind::settings)}));

    // Disabled items and the items of a disabled submenu do nothing.
    settle();
    // The same key is pressed twice in this test: on the blank project it must not reach the hook,
    // and after a track has been added it must reach it exactly once.
    QTest::keyClick(&secondary, Qt::Key_W, Qt::ControlModifier); // blank project
    EXPECT_EQ(calls["close"], 0);
    // Repeat would ask for a number through the prompter, so an unchanged count of questions shows
    // that the disabled item did not run.
    const auto asked = prompter.asked.size();
    ASSERT_TRUE(addTrack("a"));
    settle();
    QTest::keyClick(&secondary, Qt::Key_R, Qt::ControlModifier); // Repeat… needs a clip
    QTest::keyClick(&secondary, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(prompter.asked.size(), asked);
    QTest::keyClick(&secondary, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(calls["close"], 1);

    // Key routing's lookup for plug-in windows finds the same items by their declared keys.
    using namespace KeyCodes;
    // These events describe a key by its plain character and its flags, where commandFlag stands
    // for Ctrl and optionFlag for Alt in the declared shortcuts: "s" with command and shift finds
    // Ctrl+Shift+S.
    KeyEventInfo key;
    key.character = U'd';
    key.flags = commandFlag | shiftFlag;
    EXPECT_FALSE(KeyRouter::menuItem(*window->menuBar(), key).has_value()); // inside the disabled submenu
    key.character = U's';
    ASSERT_TRUE(KeyRouter::menuItem(*window->menuBar(), key).has_value());
    // Compares addresses: the lookup must return the very action of the menu bar, so that its
    // enabled state and its handler are shared.
    EXPECT_EQ(KeyRouter::menuItem(*window->menuBar(), key)->action, &item("save-as"));
    key.character = U'?';
    // The question mark arrives with the shift flag set, although the item declares plain Ctrl+?.
    // The lookup has to accept both spellings.
    key.flags = commandFlag | shiftFlag;
    EXPECT_EQ(KeyRouter::menuItem(*window->menuBar(), key)->action, &item("manual"));
    key.character = U't';
    key.flags = optionFlag;
    EXPECT_EQ(KeyRouter::menuItem(*window->menuBar(), key)->action, &item("tap-tempo"));
}

TEST_F(Menus, UndoAndSelectAllTryTheFocusedTextFirst) {
    ASSERT_TRUE(addTrack("a"));
    settle();
    // A child of the window, but on the stack: it is destroyed at the end of the test body and
    // leaves its parent before TearDown deletes the window.
    QLineEdit field(window.get());
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, "abc");
    settle();
    // The field takes Ctrl+Z itself: the project keeps its step.
    const auto typed = session->state().revision;
    // QLineEdit joins the three typed letters into one undo step, so a single press empties the
    // field.
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(session->state().revision, typed);
    QTest::keyClicks(&field, "abc");
    settle();
    // Cut is enabled with the focus in a field that holds text, even though none of it is
    // selected.
    EXPECT_TRUE(enabled("cut"));
    const auto revision = session->state().revision;
    item("undo").trigger(); // the field's typing goes first
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(session->state().revision, revision);
    item("undo").trigger(); // nothing left in the field: the project's step
    EXPECT_NE(session->state().revision, revision);
    // setText also clears the field's own undo history, so the typing above has no part in what
    // follows.
    field.setText("xyz");
    item("select-all").trigger();
    EXPECT_EQ(field.selectedText(), "xyz");
    // The text travels over the clipboard, which clearing the field does not touch, so the paste
    // can bring it back.
    item("copy").trigger();
    field.clear();
    item("paste").trigger();
    EXPECT_EQ(field.text(), "xyz");
}

TEST_F(Menus, TheWindowMenuListsTheOpenWindowsInPlace) {
    // Qt's edited-mark placeholder never shows in a menu; doubled, it is the text itself.
    window->setWindowTitle("Song[*]");
    // A modified window shows a mark in place of "[*]" in its title bar; the menu is expected to
    // read "Song" all the same.
    window->setWindowModified(true);
    WindowRegistry::add(window.get());
    QWidget history;
    history.setObjectName("history");
    history.setWindowTitle("History [*][*] Map");
    WindowRegistry::add(&history);
    QWidget hidden;
    hidden.setWindowTitle("Hidden");
    WindowRegistry::add(&hidden);
    // Sends aboutToShow by hand, as opening the menu would, to bring the window entries up to date
    // without a popup. Hidden actions and separators are left out, so the result is what a user
    // would read. The widget that is registered but never shown must not appear in it.
    auto shown = [&] {
        QMenu* menu = window->menuBar()->findChild<QMenu*>("window");
        emit menu->aboutToShow();
        std::vector<QString> titles;
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator()) titles.push_back(a->text());
        return titles;
    };
    history.show();
    EXPECT_EQ(shown(), (std::vector<QString>{"Minimize", "Song", "History [*] Map"}));
    history.hide();
    EXPECT_EQ(shown(), (std::vector<QString>{"Minimize", "Song"}));
    history.show();
    // Called for its effect and not its result: the entry of the reopened window has to be back
    // before it is triggered.
    shown();
    QApplication::setActiveWindow(window.get());
    // A window's entry has the id "window:" followed by the object name of the window, so a
    // registered window needs a name to be found this way.
    item("window:history").trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&history));
    item("minimize").trigger();
    EXPECT_EQ(calls["minimize"], 1);
}

} // namespace

// The Edit menu as it pops up, in a dark and a light theme: Cut, Copy and Paste with no text
// to act on, and Redo with nothing to redo, are drawn in the disabled colour, their text
// standing out from the menu far less than an enabled item's.
TEST_F(Menus, DisabledItemsAreDrawnAsDisabled) {
    // The palette belongs to the whole application, so it is kept here and put back at the end, or
    // later tests would draw in the last theme.
    const QPalette before = QApplication::palette();
    QMenu* edit = nullptr;
    // The menu is found through an action it contains, which needs no object name or position in
    // the bar.
    for (QObject* owner : item("cut").associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner)) edit = menu;
    ASSERT_NE(edit, nullptr);
    settle();
    for (ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        applyApplicationPalette(ThemeStore::shared().palette());
        const ThemeColors& colors = ThemeColors::current();
        SCOPED_TRACE(colors.isDark ? "dark" : "light");
        // popup returns at once, whereas exec would wait for the menu to close.
        edit->popup(QPoint(0, 0));
        settle();
        const QImage image = edit->grab().toImage();
        // Item rectangles are in logical pixels and the grabbed image in device pixels, so each
        // coordinate is multiplied by the ratio before it is read.
        const qreal ratio = image.devicePixelRatio();
        // How far the item's most distinct pixel (its text) lies from the menu behind it.
        auto contrast = [&](const std::string& id) {
            const QRect r = edit->actionGeometry(&item(id));
            // Two pixels in from the left edge, at mid height, lies the bare menu behind the text.
            const QColor back(image.pixel(int((r.left() + 2) * ratio), int(r.center().y() * ratio)));
            int most = 0;
            // Scans only the left half of the item, which leaves out the key column on the right.
            // The distance is the sum of the three channel differences, so black on white gives 3
            // * 255 = 765.
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x < r.left() + r.width() / 2; ++x) {
                    const QColor c(image.pixel(int(x * ratio), int(y * ratio)));
                    most = std::max(most, std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                                              std::abs(c.blue() - back.blue()));
                }
            return most;
        };
        // The weaker of two items sets the bar. If it measures 400, a disabled item has to stay
        // below 400 * 3 / 4 = 300.
        const int enabledText = std::min(contrast("duplicate"), contrast("split"));
        ASSERT_FALSE(enabled("redo"));
        for (const char* id : {"cut", "copy", "paste", "redo"}) {
            ASSERT_FALSE(enabled(id)) << id;
            EXPECT_LT(contrast(id), enabledText * 3 / 4) << id;
        }
        // The pixels show that the disabled text is fainter; the palette shows that it has the
        // theme's exact dim colour, which smoothed glyph edges could not prove.
        const QPalette shown = edit->palette();
        EXPECT_EQ(shown.color(QPalette::Disabled, QPalette::Text), colors.dim);
        EXPECT_EQ(shown.color(QPalette::Disabled, QPalette::WindowText), colors.dim);
        // Closed before the next round, so that the menu is popped up and drawn again under the
        // other theme.
        edit->hide();
    }
    QApplication::setPalette(before);
}
