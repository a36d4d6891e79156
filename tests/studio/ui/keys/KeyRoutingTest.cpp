/*
 * Drives the studio's key handling from real Qt key events to their effect on the session. The
 * Keys fixture opens a studio window, a plug-in window and a settings window, then builds a
 * KeyRouter, which gets its say on a key before the focused view does. Keys the router leaves
 * alone reach the view, and those the view ignores climb to UnusedKeys, which can hand them back
 * to the studio's shortcuts and menus. Tests therefore check two things: whether the view saw the
 * key, and what changed in the session. The last tests look up menu items and key codes directly,
 * without sending events.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include "studio/model/input/KeyCodes.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/ui/commands/StudioMenus.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/library/LibraryTableView.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quorl::studio;

namespace {

// A focusable view that takes no keys itself, as most views do.
class Catcher final : public QWidget {
public:
    // Strong focus lets the view take the keyboard focus by click and by Tab.
    explicit Catcher(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    // The keys that got as far as this view, in order. Empty after a key press means that the
    // router took it first.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // QTest sends separate presses for the modifiers of a click. Recording them would leave an
        // entry for Shift in a Shift-L click, and the key would look unused although the router
        // took the L.
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.push_back(key);
        // Ignoring the event makes Qt offer it to the parent widgets up to the window. That is how
        // a key unused by a plug-in view gets to UnusedKeys.
        event->ignore();
    }
};

// The caps lock bit in X11's modifier state. Qt::KeyboardModifiers has no flag for caps lock, so
// the tests pass it as a native modifier.
constexpr quint32 xLockMask = 0x2;

} // namespace

// Three windows of different standing around one session with the tracks a, b and c. One test
// calls SetUp again for each of its cases, so everything made here must be replaceable while the
// previous set still exists.
class Keys : public SessionFixture {
protected:
    void SetUp() override {
        make();
        session->transport().setAudioAvailable(true);
        for (const char* id : {"a", "b", "c"}) {
            ASSERT_TRUE(addInstrument(id));
        }
        // The zoom case further down computes its expected scale from this width of 800.
        session->arrangementViewport().setLaneWidth(800);

        studio = std::make_unique<QMainWindow>();
        studio->setObjectName("studio");
        auto* central = new QWidget;
        view = new Catcher(central);
        field = new QLineEdit(central);
        field->move(0, 40);
        library = new LibraryTableView(central);
        library->move(0, 80);
        studio->setCentralWidget(central);
        bar = new QMenuBar(studio.get());
        studio->setMenuBar(bar);
        studio->resize(800, 600);
        WindowRegistry::add(studio.get());

        panel = std::make_unique<QWidget>();
        // This mark sets the plug-in window apart. The settings window goes without it, and the
        // same unused L that works from a plug-in window does nothing there.
        markPluginPanel(*panel);
        panelView = new Catcher(panel.get());
        settings = std::make_unique<QWidget>();
        settings->setObjectName("settings");
        settings->resize(640, 420);
        settingsView = new Catcher(settings.get());
        for (QWidget* w : {static_cast<QWidget*>(studio.get()), panel.get(), settings.get()}) {
            w->show();
            // Each window gets its own catcher for keys that nobody in it accepted.
            UnusedKeys::install(*w, *session);
        }
        // Built last, when the windows and the session it works on are in place.
        router = std::make_unique<KeyRouter>(*session, preferences.get());
    }

    // Adds a track and sets its input as two commits. The && skips the second when the first
    // fails, so a false result can mean either no track or a track without its input.
    bool addInstrument(const std::string& id) {
        const bool added = session->commit("Add Track", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_track_of_kind(handle(), revision, id.c_str(), id.c_str(), 2, key, result);
            });
        });
        return added && session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), 0, 1, key, result);
            });
        });
    }
    // Starts from an empty Selection, so clips and notes selected earlier are dropped. A test that
    // wants to keep them must read the current selection and change that.
    void select(std::set<std::string> ids, std::optional<std::string> primary) {
        Selection selection;
        selection.trackIDs = std::move(ids);
        selection.primaryTrackID = std::move(primary);
        session->setSelection(selection);
    }
    // Sends a press the way the platform would, native modifiers and scan code included.
    void press(QWidget* target, Qt::Key key, const QString& text = {}, quint32 native = 0, bool repeat = false,
               quint32 scan = 0) {
        // Qt's own modifiers stay empty here; caps lock travels in the native ones alone. A scan
        // code of 0 leaves just the Qt key to tell which key was meant. sendEvent returns after
        // the event was handled, so the caller can check the result at once.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, scan, 0, native, text, repeat);
        QApplication::sendEvent(target, &event);
    }
    void release(QWidget* target, Qt::Key key, quint32 native = 0, bool repeat = false, quint32 scan = 0) {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, scan, 0, native, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<QMainWindow> studio;
    std::unique_ptr<QWidget> panel, settings;
    // Plain pointers to widgets that belong to their windows. They end with the window and must be
    // set anew whenever SetUp replaces it.
    Catcher *view = nullptr, *panelView = nullptr, *settingsView = nullptr;
    QLineEdit* field = nullptr;
    LibraryTableView* library = nullptr;
    QMenuBar* bar = nullptr;
    // Declared last, so it is destroyed before the windows, and as a member of the derived class
    // before the session in the base.
    std::unique_ptr<KeyRouter> router;
};

// One fresh studio and one key click per case. A case passes when the key went to the right place
// and its effect did or did not happen; either half alone would miss a key that acts and is typed
// as well.
TEST_F(Keys, EachKeyReachesTheRightActionInTheRightWindow) {
    enum Target { studioView, studioField, libraryList, pluginPanel, settingsWindow };
    struct Case {
        const char* name;
        Qt::Key key;
        // Qt::ControlModifier stands for the Command key here: the router matches it with
        // KeyCodes::commandFlag.
        Qt::KeyboardModifiers modifiers;
        Target target;
        // True when the router took the key before the target saw it. A key can be consumed
        // without changing anything, like Down on the last track or comma at bar 0.
        bool consumed;
        // Runs after the fresh setup and before the target gets the focus.
        std::function<void()> prepare;
        std::function<bool()> happened;
    };
    auto playing = [this] { return session->transportClock().isPlaying(); };
    auto stopped = [this] { return !session->transportClock().isPlaying(); };
    auto loopOn = [this] { return session->transport().loopEnabled(); };
    auto loopOff = [this] { return !session->transport().loopEnabled(); };
    auto nothing = [] {};
    // Space plays from every window, but a text field and the open command palette keep it for
    // themselves. Letters are shortcuts in the studio window alone, and not while typing in a
    // field. Ctrl turns a letter shortcut off, whereas Shift and Alt leave L working. The library
    // list keeps its arrows yet gives up Space.
    const std::vector<Case> cases{
        {"space in the studio plays", Qt::Key_Space, {}, studioView, true, nothing, playing},
        {"space in a text field types", Qt::Key_Space, {}, studioField, false, nothing,
         [this] { return field->text() == " " && !session->transportClock().isPlaying(); }},
        {"space in the settings window plays", Qt::Key_Space, {}, settingsWindow, true, nothing, playing},
        {"space in a plug-in window plays", Qt::Key_Space, {}, pluginPanel, true, nothing, playing},
        {"space with Ctrl in a plug-in window plays", Qt::Key_Space, Qt::ControlModifier, pluginPanel, true, nothing,
         playing},
        {"space with Ctrl in the studio is no shortcut", Qt::Key_Space, Qt::ControlModifier, studioView, false, nothing,
         stopped},
        {"space while the palette shows is left to it", Qt::Key_Space, {}, studioView, false,
         [this] { session->setShowsCommandPalette(true); }, stopped},
        {"L loops", Qt::Key_L, {}, studioView, true, nothing, loopOn},
        {"Option-L loops", Qt::Key_L, Qt::AltModifier, studioView, true, nothing, loopOn},
        {"Shift-L loops", Qt::Key_L, Qt::ShiftModifier, studioView, true, nothing, loopOn},
        {"Command-L is never a shortcut", Qt::Key_L, Qt::ControlModifier, studioView, false, nothing, loopOff},
        {"L in the settings window is not the studio's", Qt::Key_L, {}, settingsWindow, false, nothing, loopOff},
        {"L in a text field types", Qt::Key_L, {}, studioField, false, nothing,
         [this] { return field->text() == "l" && !session->transport().loopEnabled(); }},
        {"K clicks", Qt::Key_K, {}, studioView, true, nothing, [this] { return session->transport().metronomeEnabled(); }},
        {"F follows", Qt::Key_F, {}, studioView, true, nothing,
         [this] { return !session->followPlayhead(); }},
        {"Y flips the library", Qt::Key_Y, {}, studioView, true, nothing,
         [this] { return !session->showsLibrary(); }},
        {"I flips the inspector", Qt::Key_I, {}, studioView, true, nothing,
         [this] { return !session->showsInspector(); }},
        {"X closes the shown mixer", Qt::Key_X, {}, studioView, true, nothing,
         [this] { return !session->lowerPanel().has_value(); }},
        {"E shows the editor", Qt::Key_E, {}, studioView, true, nothing,
         [this] { return session->lowerPanel() == LowerPanel::editor; }},
        {"M mutes the selected tracks", Qt::Key_M, {}, studioView, true, [this] { select({"a", "b"}, "a"); },
         [this] { return session->state().track("a")->muted && session->state().track("b")->muted; }},
        {"Shift-M mutes the tracks even with clips selected", Qt::Key_M, Qt::ShiftModifier, studioView, true,
         [this] {
             // select() replaces the whole selection, so the clip is added afterwards to a copy
             // that still holds track a. The other way round the clip would be lost and the case
             // would prove nothing.
             select({"a"}, "a");
             Selection selection = session->selection();
             selection.clipIDs = {"clip"};
             session->setSelection(selection);
         },
         [this] { return session->state().track("a")->muted; }},
        {"B picks the pencil anywhere", Qt::Key_B, {}, studioView, true, nothing,
         [this] { return session->pianoTool() == PianoTool::pencil; }},
        {"G needs the piano roll", Qt::Key_G, {}, studioView, false, nothing,
         [this] { return session->pianoTool() == PianoTool::pointer; }},
        {"Q needs the piano roll", Qt::Key_Q, {}, studioView, false, nothing, [] { return true; }},
        {"Z zooms an empty project to eight bars", Qt::Key_Z, {}, studioView, true, nothing,
         [this] {
             // Eight bars plus a margin of 4% must fill the 800 points. With bars of 96000 samples
             // that is 768000 * 1.04 = 798720 samples, or about 0.0010016 points per sample.
             const double bars = std::floor(8.0 * session->state().clock.samplesPerBar());
             return std::abs(session->arrangementViewport().pixelsPerSample() - 800.0 / (bars * 1.04)) < 1e-12;
         }},
        {"Down without a primary track picks the first", Qt::Key_Down, {}, studioView, true, nothing,
         [this] { return session->selection().primaryTrackID == "a"; }},
        {"Up without a primary track picks the first", Qt::Key_Up, {}, studioView, true, nothing,
         [this] { return session->selection().primaryTrackID == "a"; }},
        {"Down picks the next track", Qt::Key_Down, {}, studioView, true,
         [this] { select({"b"}, "b"); },
         [this] { return session->selection().primaryTrackID == "c" && session->selection().trackIDs.size() == 1; }},
        {"Down stops at the last track", Qt::Key_Down, {}, studioView, true, [this] { select({"c"}, "c"); },
         [this] { return session->selection().primaryTrackID == "c"; }},
        {"the library list keeps the arrows", Qt::Key_Down, {}, libraryList, false, nothing,
         [this] { return !session->selection().primaryTrackID; }},
        {"the library list leaves Space to playback", Qt::Key_Space, {}, libraryList, true, nothing, playing},
        {"Right moves the playhead a bar", Qt::Key_Right, {}, studioView, true, nothing,
         [this] {
             // The position is in samples and a bar in ticks, so the expected value goes through
             // the project's clock.
             return session->transportClock().position() ==
                    session->state().clock.samplesForTicks(session->state().clock.barTicks());
         }},
        {"Shift-Right moves it four bars", Qt::Key_Right, Qt::ShiftModifier, studioView, true, nothing,
         [this] {
             return session->transportClock().position() ==
                    session->state().clock.samplesForTicks(4 * session->state().clock.barTicks());
         }},
        {"comma never moves before bar 0", Qt::Key_Comma, {}, studioView, true, nothing,
         [this] { return session->transportClock().position() == 0; }},
        {"Escape puts the arrangement tool back", Qt::Key_Escape, {}, studioView, true,
         [this] { session->setArrangementTool(ArrangementTool::split); },
         [this] { return session->arrangementTool() == ArrangementTool::pointer; }},
        {"Escape releases the trackpad pads and nothing else", Qt::Key_Escape, {}, studioView, true,
         [this] {
             // Sets up both things Escape can undo. The press must deal with the pads first and
             // leave the split tool for another Escape.
             TrackpadPads::of(*session).setActive(true, true);
             session->setArrangementTool(ArrangementTool::split);
         },
         [this] {
             return !TrackpadPads::of(*session).isActive() &&
                    session->arrangementTool() == ArrangementTool::split;
         }},
        {"a key nothing uses goes on, silently", Qt::Key_F5, {}, studioView, false, nothing, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test runner has called SetUp once already, and each case calls it again. The old
        // router goes first: it works on the previous session, and two routers alive together
        // could both act on one key.
        router.reset();
        SetUp();
        c.prepare();
        QWidget* target = nullptr;
        switch (c.target) {
        case studioView: target = view; break;
        case studioField: target = field; break;
        case libraryList: target = library; break;
        case pluginPanel: target = panelView; break;
        case settingsWindow: target = settingsView; break;
        }
        target->setFocus();
        // Null for the text field and the library list, which keep no record of keys.
        auto* catcher = dynamic_cast<Catcher*>(target);
        const QString before = field->text();
        QTest::keyClick(target, c.key, c.modifiers);
        if (catcher != nullptr) {
            // Equal means they agree: an empty record goes with a consumed key, a filled one with
            // a key that got through.
            EXPECT_EQ(catcher->keys.empty(), c.consumed);
        } else if (target == field) {
            // A line edit shows a key that got through by its changed text. The library list has
            // neither check and relies on happened() alone.
            EXPECT_EQ(field->text() == before, c.consumed);
        }
        EXPECT_TRUE(c.happened());
    }
}

TEST_F(Keys, SoloActsOnTheSelectedTracksAsOneStep) {
    select({"a", "b"}, "a");
    // Leaves the selection mixed, with b soloed and a not. Flipping each track by itself would
    // then unsolo b, but S has to solo both.
    session->tracks().toggleSolo("b");
    // Counted after the toggle above, so that its own step isn't mistaken for the key's.
    const std::size_t steps = session->history().size();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_S);
    EXPECT_TRUE(session->state().track("a")->soloed);
    EXPECT_TRUE(session->state().track("b")->soloed);
    ASSERT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(session->history().back().label, "Solo 2 Tracks");
    // Now every selected track is soloed, and this is the one state in which S turns solo off.
    QTest::keyClick(view, Qt::Key_S);
    EXPECT_FALSE(session->state().track("a")->soloed);
    EXPECT_EQ(session->history().back().label, "Unsolo 2 Tracks");

    // Nothing selected: nothing changes, but the key is still taken.
    select({}, std::nullopt);
    const std::size_t after = session->history().size();
    QTest::keyClick(view, Qt::Key_S);
    EXPECT_EQ(session->history().size(), after);
    EXPECT_TRUE(view->keys.empty());
}

// In the piano roll, the arrows move the selected notes: left and right by the grid (a bar
// with Shift) in time, up and down in pitch, each press one step.
TEST_F(Keys, ArrowsMoveTheSelectedNotesInThePianoRoll) {
    // The clip is four bars long, so moving the note by a bar below keeps it inside.
    const auto clip = session->notes().createMidiClip("a", 0, 4 * session->state().clock.barTicks(), true);
    ASSERT_TRUE(clip);
    const std::string sourceID = session->state().midiClip(*clip)->sourceID;
    ASSERT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
        // The note has pitch 60 and starts at tick 960, one beat into the clip. The checks below
        // count from these two values.
        return session->engine().writeNotes(sourceID, {{"n", 60, 100, 960, 240, std::nullopt}}, {}, base);
    }));
    session->notes().openEditor(*clip);
    // Without this focus the arrows would move the playhead and pick tracks, as they do in the
    // table above.
    session->setFocus(EditingFocus::pianoRoll);
    // Changes a copy of the current selection instead of a new one, so whatever opening the editor
    // selected stays.
    Selection selection = session->selection();
    selection.noteIDs = {"n"};
    session->setSelection(selection);
    // Looks the note up again at each call, because every nudge changes the project's state and a
    // saved copy would keep the old values.
    const auto note = [&] { return session->state().midiSource(sourceID)->notes.notes().front(); };
    view->setFocus();

    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    // The note moves by a bar and is not pulled to a bar line: with bars of 3840 ticks it goes
    // from 960 to 4800, and Left brings it back to exactly 960.
    EXPECT_EQ(note().start, 960 + session->state().clock.barTicks());
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(note().start, 960);
    EXPECT_EQ(session->history().back().label, "Nudge Notes");
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(note().pitch, 61);
    EXPECT_TRUE(view->keys.empty());
}

// Follows typed notes through each way they can end. The live notes in the transport and the held
// keys in the keyboard must empty together; a note left in one of them would go on sounding or
// block its key.
TEST_F(Keys, HeldNotesSurviveRepeatsAndEndOnReleaseCapsLockOrFocusLoss) {
    select({"a"}, "a");
    // Turns the letter keys into notes without caps lock.
    session->keyboard().previewActive = true;
    view->setFocus();

    // One note-on for a held key; X11's repeats come as release-and-press pairs.
    QTest::keyPress(view, Qt::Key_A);
    // The map goes from note number to track id: A plays the base note, 60, on the selected track.
    EXPECT_EQ(session->transport().liveNotes, (std::map<std::int64_t, std::string>{{60, "a"}}));
    // The repeat flag is all that tells this release from a real one. Taking it at its word would
    // cut the note and start it again for as long as the key is held.
    release(view, Qt::Key_A, 0, true);
    press(view, Qt::Key_A, "a", 0, true);
    EXPECT_EQ(session->transport().liveNotes.size(), 1u);
    EXPECT_EQ(session->keyboard().held.size(), 1u);
    EXPECT_TRUE(view->keys.empty());
    QTest::keyRelease(view, Qt::Key_A);
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(session->keyboard().held.empty());

    // Control keys shift octave and velocity instead of their shortcuts.
    QTest::keyClick(view, Qt::Key_Z);
    // Z lowers the base note by an octave, from 60 to 48. As a shortcut the same key would have
    // zoomed.
    EXPECT_EQ(session->keyboard().baseNote, 48);
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_EQ(session->keyboard().velocity, 80);
    EXPECT_EQ(session->arrangementViewport().pixelsPerSample(), ArrangementViewport::defaultPixelsPerSample); // no zoom
    // X raises the octave again, back to 60. The scan code check further down expects note 60 and
    // depends on this.
    QTest::keyClick(view, Qt::Key_X);
    QTest::keyClick(view, Qt::Key_V);
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer); // X did not close the mixer

    // Caps lock turned on plays; turned off it ends every held note at once.
    session->keyboard().previewActive = false;
    press(view, Qt::Key_S, "s", xLockMask);
    press(view, Qt::Key_D, "d", xLockMask);
    EXPECT_EQ(session->transport().liveNotes.size(), 2u);
    // The caps lock bit is gone from this event while S and D are still down. Their own releases
    // may come much later, so the notes must not wait for them.
    release(view, Qt::Key_CapsLock, 0);
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(session->keyboard().held.empty());

    // Losing the application's focus ends them too.
    press(view, Qt::Key_S, "s", xLockMask);
    EXPECT_EQ(session->transport().liveNotes.size(), 1u);
    // Sends the signal by hand, as a test can't rely on the desktop to take the focus away.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(session->transport().liveNotes.empty());

    // The key's place decides the note, whatever letter the layout puts there (evdev 30 + 8 is
    // the key left of S, the A of an ANSI board and the Q of a French one).
    press(view, Qt::Key_Q, "q", xLockMask, false, 38);
    EXPECT_EQ(session->transport().liveNotes.count(60), 1u);
    // The release carries the same scan code, so it finds the note its press began.
    release(view, Qt::Key_Q, xLockMask, false, 38);
    EXPECT_TRUE(session->transport().liveNotes.empty());

    // With the preference off, caps lock plays nothing and the letter is a shortcut again.
    preferences->set("pref.musicalTypingWithCapsLock", false);
    press(view, Qt::Key_L, "l", xLockMask);
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(session->transport().loopEnabled());
}

// Keys an editor in the plug-in host program forwards reach the studio through the session:
// Space plays and stops, and a musical key under Caps Lock plays its note in the studio window
// until it is released; with the router gone the session has nowhere to send them.
TEST_F(Keys, KeysForwardedFromAHostedEditorPlayAndSound) {
    select({"a"}, "a");
    session->devices().remoteKey(KeyCodes::space, true, 0);
    session->devices().remoteKey(KeyCodes::space, false, 0);
    // The press started playback and the release left it running. If both counted, the two would
    // cancel out.
    EXPECT_TRUE(session->transportClock().isPlaying());
    // Shift doesn't make Space another key: this press stops what the first one started.
    session->devices().remoteKey(KeyCodes::space, true, KeyCodes::shiftFlag);
    EXPECT_FALSE(session->transportClock().isPlaying());

    session->devices().remoteKey(KeyCodes::s, true, KeyCodes::capsLockFlag);
    // Forwarded notes are posted to the studio window as events, so they sound only once the queue
    // has run. Space above needed no such step, as it acts directly.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(session->transport().liveNotes.size(), 1u);
    session->devices().remoteKey(KeyCodes::s, false, KeyCodes::capsLockFlag);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(view->keys.empty()) << "the keys were the router's";

    router.reset();
    // The route belongs to the class and not to a session. The router has to clear it as it goes,
    // or the next forwarded key would call into a destroyed object.
    EXPECT_FALSE(Devices::remoteKeyRoute().post);
}

// A key that can't play its note is not swallowed. 120 + 12 = 132 is above 127, the highest MIDI
// note, so K goes on to its shortcut and turns the metronome on.
TEST_F(Keys, ANoteOutOfRangeFallsThroughToTheShortcut) {
    select({"a"}, "a");
    session->keyboard().previewActive = true;
    session->keyboard().baseNote = 120; // K is an octave up: 132
    view->setFocus();
    QTest::keyClick(view, Qt::Key_K);
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(session->transport().metronomeEnabled());
}

// A plug-in window gets its letters first and the studio gets what is left over, the reverse of
// the studio window. Notes and Space are the exceptions that are taken ahead of the plug-in.
TEST_F(Keys, PlugInWindowsPlayNotesAndHandBackTheirUnusedKeys) {
    select({"a"}, "a");
    int saves = 0;
    QMenu* file = bar->addMenu("File");
    QAction* save = file->addAction("Save");
    KeyRouter::setKeyEquivalent(*save, "s", KeyCodes::commandFlag);
    QObject::connect(save, &QAction::triggered, [&] { ++saves; });

    panelView->setFocus();
    // The counter is shared by the whole program and may not start at 0, so the checks look at how
    // far it has moved.
    const int caught = UnusedKeys::caught;
    // A plain letter the plug-in does not use: a studio shortcut after all.
    QTest::keyClick(panelView, Qt::Key_L);
    // The plug-in's view saw the L before the studio looped. In the studio window the same key
    // never gets to the view.
    EXPECT_EQ(panelView->keys.size(), 1u);
    EXPECT_TRUE(session->transport().loopEnabled());
    // A command key: the studio's menu.
    QTest::keyClick(panelView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    // Two clicks, two keys: the press of Ctrl itself isn't counted.
    EXPECT_EQ(UnusedKeys::caught, caught + 2);

    // Notes play from plug-in windows too.
    session->keyboard().previewActive = true;
    QTest::keyPress(panelView, Qt::Key_A);
    EXPECT_EQ(session->transport().liveNotes.size(), 1u);
    QTest::keyRelease(panelView, Qt::Key_A);
    EXPECT_TRUE(session->transport().liveNotes.empty());

    // Unused keys elsewhere are only counted.
    settingsView->setFocus();
    QTest::keyClick(settingsView, Qt::Key_L);
    // The loop was on before this key. Had the L counted as a shortcut here, it would be off now.
    EXPECT_TRUE(session->transport().loopEnabled());
    // One more, for the L in the settings window. The A played above isn't in the count, since a
    // key that plays a note never becomes an unused one.
    EXPECT_EQ(UnusedKeys::caught, caught + 3);

    // The plug-in host program's unused keys take the same two ways.
    session->remoteUnusedKey(KeyCodes::l, 0, "l");
    EXPECT_FALSE(session->transport().loopEnabled());
    session->remoteUnusedKey(KeyCodes::s, KeyCodes::commandFlag, "s");
    EXPECT_EQ(saves, 2);
}

// Builds a small menu by hand to pin down the rules of the search: flags must match exactly,
// disabled items don't count, and submenus are filled before they are searched.
TEST_F(Keys, MenuItemsMatchByKeyEquivalentDepthFirst) {
    QMenu* file = bar->addMenu("File");
    QAction* save = file->addAction("Save");
    KeyRouter::setKeyEquivalent(*save, "s", KeyCodes::commandFlag);
    QAction* saveAs = file->addAction("Save As…");
    // A capital letter in the key equivalent stands for Shift, so this item needs Command and
    // Shift although the flags name Command alone.
    KeyRouter::setKeyEquivalent(*saveAs, "S", KeyCodes::commandFlag);
    QAction* close = file->addAction("Close");
    KeyRouter::setKeyEquivalent(*close, "w", KeyCodes::commandFlag);
    close->setEnabled(false);
    QAction* settingsItem = file->addAction("Settings…");
    KeyRouter::setKeyEquivalent(*settingsItem, ",", KeyCodes::commandFlag);
    QMenu* recent = file->addMenu("Recent");
    int built = 0;
    // The submenu has no items until it is about to show. The search has to announce it, or Reopen
    // could never be found by its key.
    QObject::connect(recent, &QMenu::aboutToShow, [&] {
        ++built;
        // clear() deletes the actions the menu owns, so an action found in here is good only until
        // the menu is built again.
        recent->clear();
        QAction* reopen = recent->addAction("Reopen");
        KeyRouter::setKeyEquivalent(*reopen, "t", KeyCodes::commandFlag | KeyCodes::optionFlag);
    });

    using namespace KeyCodes;
    struct Case {
        // Letters come in lower case even with Shift held; Shift is told by the flags alone.
        char32_t character;
        std::uint32_t flags;
        QString found; // empty: no match
    };
    const std::vector<Case> cases{
        {U's', commandFlag, "Save"},
        {U's', commandFlag | shiftFlag, "Save As…"},
        {U's', 0, ""},
        {U's', commandFlag | optionFlag, ""},
        {U'w', commandFlag, ""}, // disabled
        {U',', commandFlag, "Settings…"},
        {U',', commandFlag | shiftFlag, "Settings…"}, // punctuation ignores Shift
        {U',', commandFlag | controlFlag, ""},
        {U't', commandFlag | optionFlag, "Reopen"},
        {U't', commandFlag, ""},
        {0, commandFlag, ""},
    };
    for (const Case& c : cases) {
        KeyEventInfo key;
        key.character = c.character;
        key.flags = c.flags;
        const auto item = KeyRouter::menuItem(*bar, key);
        SCOPED_TRACE(QString::fromUcs4(&c.character, 1).toStdString() + " " + std::to_string(c.flags));
        if (c.found.isEmpty()) {
            EXPECT_FALSE(item.has_value());
            continue;
        }
        // Stops here when nothing was found, as the lines below read the result.
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->action->text(), c.found);
        ASSERT_NE(item->menu, nullptr);
        // The index counts every entry of the menu, disabled ones too: Settings… is at 3, after
        // Save, Save As… and the disabled Close.
        EXPECT_EQ(item->menu->actions().at(item->index), item->action);
    }
    EXPECT_GT(built, 0);
    // A disabled submenu blocks what it holds.
    recent->menuAction()->setEnabled(false);
    KeyEventInfo blocked;
    blocked.character = U't';
    blocked.flags = commandFlag | optionFlag;
    EXPECT_FALSE(KeyRouter::menuItem(*bar, blocked).has_value());
    recent->menuAction()->setEnabled(true);
    KeyEventInfo reopen;
    reopen.character = U't';
    reopen.flags = commandFlag | optionFlag;
    // The result names the menu that holds the item directly, not the File menu above it.
    EXPECT_EQ(KeyRouter::menuItem(*bar, reopen)->menu, recent);
}

// The same search over the studio's real menus. It ties each item's text to its key, so a changed
// shortcut or title, or an item enabled at the wrong time, shows up here.
TEST_F(Keys, MenuItemsMatchTheStudioMenusByTheirDeclaredKeys) {
    StudioMenus::install(*studio, *session, *preferences, StudioMenus::defaultHooks(*session));
    // Asks the window for its menu bar after the install instead of using the fixture's pointer.
    QMenuBar* menus = studio->menuBar();
    // Lets work waiting in the event queue run before the menus are searched.
    QCoreApplication::processEvents();

    using namespace KeyCodes;
    struct Case {
        char32_t character;
        std::uint32_t flags;
        QString found; // empty: no match
    };
    // The question mark arrives as the finished character with Shift still in the flags, which
    // matches because punctuation ignores Shift. Empty results cover items that are disabled at
    // the moment as well as keys that no item has.
    const std::vector<Case> cases{
        {U's', commandFlag, "Save"},
        {U's', commandFlag | shiftFlag, "Save As…"},
        {U's', 0, ""},
        {U's', commandFlag | optionFlag, ""},
        {U'i', commandFlag | optionFlag, "Song Info…"},
        {U'i', commandFlag, "Import Audio…"},
        {U',', commandFlag, "Settings…"},
        {U',', commandFlag | shiftFlag, "Settings…"}, // punctuation ignores Shift
        {U',', commandFlag | controlFlag, ""},
        {U't', optionFlag, "Tap Tempo"},
        {U't', commandFlag, "Split at Playhead"},
        {U'?', commandFlag | shiftFlag, "Quorl Manual"},
        {U'h', commandFlag | shiftFlag, "History Map"},
        {U'u', commandFlag | optionFlag, "Show or Hide Plug-in Windows"},
        {U'd', commandFlag | shiftFlag, ""}, // inside "Duplicate Special", disabled with no clip
        {U'r', commandFlag, ""},
        {U'z', commandFlag | shiftFlag, ""}, // nothing to redo
        {U'l', 0, ""},                       // single keys belong to key routing
        {0, commandFlag, ""},
    };
    for (const Case& c : cases) {
        KeyEventInfo key;
        key.character = c.character;
        key.flags = c.flags;
        const auto item = KeyRouter::menuItem(*menus, key);
        SCOPED_TRACE(QString::fromUcs4(&c.character, 1).toStdString() + " " + std::to_string(c.flags));
        if (c.found.isEmpty()) {
            EXPECT_FALSE(item.has_value());
            continue;
        }
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->action->text(), c.found);
        ASSERT_NE(item->menu, nullptr);
        EXPECT_EQ(item->menu->actions().at(item->index), item->action);
    }
    // Kept out of the table because the title depends on the history: adding the tracks in SetUp
    // left something to undo, and the item must carry the session's own wording for it.
    KeyEventInfo undo;
    undo.character = U'z';
    undo.flags = commandFlag;
    ASSERT_TRUE(KeyRouter::menuItem(*menus, undo).has_value());
    EXPECT_EQ(KeyRouter::menuItem(*menus, undo)->action->text().toStdString(), session->undoTitle());
    EXPECT_EQ(KeyRouter::menuItem(*menus, undo)->menu->objectName(), "edit");
}

// Two ways lead to one key code: the number the Linux kernel gives a key, used when a scan code is
// known, and the Qt key otherwise. They have to agree, or a key would act differently depending on
// how its event arrived.
TEST(KeyCodes, ScanCodesAndQtKeysGiveTheSameKeys) {
    using namespace quorl::studio::KeyCodes;
    struct Case {
        // The kernel's own number, without the 8 that X11 adds to it in a scan code.
        std::uint32_t evdev;
        int qtKey;
        std::uint16_t code;
    };
    const std::vector<Case> cases{
        {30, Qt::Key_A, a},        {44, Qt::Key_Z, z},          {28, Qt::Key_Return, returnKey},
        {57, Qt::Key_Space, space}, {14, Qt::Key_Backspace, deleteKey}, {1, Qt::Key_Escape, escape},
        {111, Qt::Key_Delete, forwardDelete}, {105, Qt::Key_Left, left}, {103, Qt::Key_Up, up},
        {39, Qt::Key_Semicolon, semicolon}, {40, Qt::Key_Apostrophe, quote}, {51, Qt::Key_Comma, comma},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromEvdev(c.evdev), c.code) << c.evdev;
        EXPECT_EQ(fromQtKey(c.qtKey), c.code) << c.qtKey;
    }
    // The keypad's Enter is kept apart from Return, which is 28 in the table against 96 here.
    EXPECT_EQ(fromQtKey(Qt::Key_Enter), keypadEnter);
    EXPECT_EQ(fromQtKey(Qt::Key_Less), comma); // shifted punctuation stays on its key
    EXPECT_EQ(fromEvdev(96), keypadEnter);
    // Numbers outside the table give unknown instead of some neighbouring key.
    EXPECT_EQ(fromEvdev(500), unknown);
    EXPECT_EQ(fromQtKey(Qt::Key_unknown), unknown);
}
