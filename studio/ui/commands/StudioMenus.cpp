/*
 * Describes the whole menu bar as data and installs it on a window. `model` builds the menus from
 * small entry makers; an entry's title, tick and enabled state are functions, so one model can go
 * on answering from the session's present state. Chosen items act on the session, on the shared
 * session commands or on a hook for work that belongs to windows and the application. Undo, Redo
 * and Select All offer themselves to a focused text widget before the session gets them. `install`
 * hands the model to a MenuBinder, which keeps the real menu in step.
 */
#include "studio/ui/commands/StudioMenus.h"
#include "studio/ui/support/SecondaryWindows.h"
#include "studio/ui/controls/text/BoundedText.h"

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/commands/MenuBinder.h"
#include "studio/ui/commands/SessionCommands.h"
#include "studio/ui/commands/StudioCommands.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/Manual.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace quorl::studio {
namespace {

using Kind = MenuEntry::Kind;

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }

// A window's title as its title bar shows it, without the edited mark: Qt's "[*]" placeholder
// goes, and its doubled form "[*][*]" stands for the text "[*]" itself.
QString shownWindowTitle(const QString& title) {
    // "Song[*]" becomes "Song", and "Song[*][*][*]" becomes "Song[*]": the first two marks make
    // one literal mark and the third is the placeholder. Near the end `mid` returns a shorter or
    // empty string, which cannot equal the mark, so no length check is needed.
    const QString mark = QStringLiteral("[*]");
    QString shown;
    for (qsizetype at = 0; at < title.size();) {
        if (title.mid(at, 3) != mark) {
            shown += title[at++];
            continue;
        }
        if (title.mid(at + 3, 3) == mark) {
            shown += mark;
            // Both marks of the pair are stepped over together; stepping over one would let the
            // second be read again as a placeholder.
            at += 6;
        } else {
            at += 3;
        }
    }
    return shown;
}
// Names from the song: a menu measures every item it shows.
QString data(const std::string& value) { return boundedText(value); }

// The text is translated once, when the entry is made, and the returned function hands out that
// same string at each call. An entry whose wording depends on state needs its title replaced by a
// function of its own.
std::function<QString()> fixed(std::string_view english) {
    const QString shown = text(english);
    return [shown] { return shown; };
}

// A null `key` leaves the entry without a menu shortcut. Items whose key is handled by key routing
// pass null and write the key at the end of the title after three spaces, as in "Loop   L". An
// omitted `enabled` is stored as an empty function, so whoever reads the entry must test it before
// calling.
MenuEntry command(std::string id, std::string_view title, const char* key, std::function<void()> action,
                  std::function<bool()> enabled = {}) {
    MenuEntry e;
    e.id = std::move(id);
    e.title = fixed(title);
    if (key != nullptr) e.key = QString::fromUtf8(key);
    e.action = std::move(action);
    e.enabled = std::move(enabled);
    return e;
}

// The tick is never stored here: `checked` reports it, and `action` has to change the very state
// that `checked` reads, or the tick would not follow the click.
MenuEntry toggle(std::string id, std::string_view title, const char* key, std::function<bool()> checked,
                 std::function<void()> action) {
    MenuEntry e = command(std::move(id), title, key, std::move(action));
    e.kind = Kind::toggle;
    e.checked = std::move(checked);
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = Kind::separator;
    return e;
}

// `enabled` speaks for the submenu as a whole; its items may carry conditions of their own
// besides.
MenuEntry submenu(std::string id, std::string_view title, std::vector<MenuEntry> items,
                  std::function<bool()> enabled = {}) {
    MenuEntry e;
    e.kind = Kind::submenu;
    e.id = std::move(id);
    e.title = fixed(title);
    e.items = std::move(items);
    e.enabled = std::move(enabled);
    return e;
}

// A submenu whose fixed items stay empty. `list` makes fresh entries at each call, so they can
// hold values caught at that moment, such as a path or a name.
MenuEntry listMenu(std::string id, std::string_view title, std::function<std::vector<MenuEntry>()> list,
                   std::function<bool()> enabled = {}) {
    MenuEntry e = submenu(std::move(id), title, {}, std::move(enabled));
    e.list = std::move(list);
    return e;
}

// The focused text widget of the key window, if any.
QWidget* focusedText() {
    // With no focus the pointer is null; qobject_cast passes null through, and the result is null
    // as well.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Undo and Redo try the focused text first; true when it had a step to take.
bool textUndo(bool redo) {
    QWidget* focus = focusedText();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // An exhausted field returns false, so the caller goes on to the session's history instead
        // of the key press being lost in the field.
        if (redo ? !line->isRedoAvailable() : !line->isUndoAvailable()) return false;
        redo ? line->redo() : line->undo();
        return true;
    }
    // The two multi-line editors share no class that offers undo, but both work on a
    // QTextDocument, so the availability test and the step are written once for the document.
    // Without a focused editor it stays null and the answer is false.
    QTextDocument* document = nullptr;
    if (auto* edit = qobject_cast<QTextEdit*>(focus)) document = edit->document();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) document = edit->document();
    if (document == nullptr || (redo ? !document->isRedoAvailable() : !document->isUndoAvailable())) return false;
    redo ? document->redo() : document->undo();
    return true;
}

bool textSelectAll() {
    // The answer is true for a focused field even when it is empty, so Select All typed there
    // never spreads to clips, notes or tracks.
    QWidget* focus = focusedText();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) line->selectAll();
    else if (auto* edit = qobject_cast<QTextEdit*>(focus)) edit->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->selectAll();
    else return false;
    return true;
}

enum class Clipboard { cut, copy, paste };
void textClipboard(Clipboard what) {
    QWidget* focus = focusedText();
    // A generic lambda, because the three widget classes have cut, copy and paste by name only and
    // no common base that declares them. Without a focused text widget it is not run at all.
    auto run = [what](auto* edit) {
        switch (what) {
        case Clipboard::cut: edit->cut(); break;
        case Clipboard::copy: edit->copy(); break;
        case Clipboard::paste: edit->paste(); break;
        }
    };
    if (auto* line = qobject_cast<QLineEdit*>(focus)) run(line);
    else if (auto* edit = qobject_cast<QTextEdit*>(focus)) run(edit);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) run(plain);
}

// Frozen means that the primary track has a frozen source; without a primary track the answer is
// false.
bool primaryFrozen(Session& s) {
    const auto track = s.primaryTrack();
    return track && track->frozenSource.has_value();
}

} // namespace

namespace StudioMenus {

// "⇧⌘d" is raised to "⇧⌘D" and comes out as "Ctrl+Shift+D"; the modifier signs have no case and
// pass unchanged. An empty key gives an empty text and skips the conversion.
QString shortcutOf(const QString& glyphs) {
    // Keys are declared in lower case; Qt's key texts name letters in capitals.
    return glyphs.isEmpty() ? QString() : StudioCommands::shortcutText(glyphs.toUpper());
}

MenuHooks defaultHooks(Session& session) {
    MenuHooks hooks;
    // The hooks are copied into menu entries and may be kept longer than the session. The guard
    // turns null when the session is destroyed, and the hooks that need a session then do nothing
    // or pass null on.
    QPointer<Session> guard(&session);
    // The kind travels as an int that `model` cast from this same enum, so the cast back restores
    // the value. `reportProblem` and `checkForUpdates` are not assigned in this function; a caller
    // that offers them sets them itself.
    hooks.showWindow = [guard](int kind) {
        if (guard) SecondaryWindows::shared().show(static_cast<SecondaryWindows::Kind>(kind), *guard);
    };
    hooks.openManual = [guard](const std::string& page) { Manual::open(page, guard.data()); };
    // The application's quit gate asks about unsaved changes once; asking here as well would
    // put the question twice.
    hooks.requestQuit = [] { QCoreApplication::quit(); };
    hooks.closeStudio = [] {
        // Closing is the studio window's own decision: on a project that is not blank it asks
        // and then starts a new one instead.
        if (QWidget* studio = WindowRegistry::firstWithPrefix("studio")) studio->close();
    };
    hooks.toggleFullScreen = [] {
        // The studio window is looked up at each call and not captured, so the hook acts on
        // whichever one is registered then, and does nothing when there is none.
        QWidget* studio = WindowRegistry::firstWithPrefix("studio");
        if (studio == nullptr) return;
        if (studio->isFullScreen()) studio->showNormal();
        else studio->showFullScreen();
    };
    hooks.promptCheckpoint = [guard] {
        if (guard) guard->promptCheckpoint(std::nullopt);
    };
    hooks.minimize = [] {
        // This takes the active window, which may be a secondary one and not the studio; without
        // an active window nothing happens.
        if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
    };
    return hooks;
}

std::vector<Menu> model(Session& session, Preferences& preferences, const MenuHooks& hooks) {
    Session* s = &session;
    Preferences* prefs = &preferences;
    // The closures below copy the hooks from here, so the caller's object may go away afterwards.
    // A hook changed later in the caller's object does not reach a model already built.
    const MenuHooks h = hooks;
    // Makes an action that opens one kind of window. The hook is tested when the item is chosen,
    // because calling an empty std::function throws.
    auto show = [h](SecondaryWindows::Kind kind) {
        return [h, kind] {
            if (h.showWindow) h.showWindow(static_cast<int>(kind));
        };
    };
    // The same protection for hooks without arguments: an unset hook gives an item that does
    // nothing when chosen.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    std::vector<Menu> menus;

    // ---------------------------------------------------------------- application menu
    {
        MenuEntry about = command("about", "About", nullptr, show(SecondaryWindows::Kind::about));
        // Only "About " is looked up for translation; the name is joined on afterwards. The
        // finished title then replaces the plain one that `command` set.
        const QString aboutTitle = text("About ") + data(Brand::name());
        about.title = [aboutTitle] { return aboutTitle; };
        menus.push_back({"application", data(Brand::name()),
                         {about, separator(),
                          command("settings", "Settings…", "⌘,", show(SecondaryWindows::Kind::settings)), separator(),
                          command("quit", "Quit", "⌘q", call(h.requestQuit))}});
    }

    // ---------------------------------------------------------------- File
    {
        // The id holds the whole path, so two projects of the same file name in different folders
        // stay distinct. The title drops the folder and the last suffix: "/songs/Take.2.song"
        // shows as "Take.2". The action opens the full path, whatever the title shows.
        auto recent = [s] {
            std::vector<MenuEntry> items;
            for (const std::string& url : s->recentProjects()) {
                MenuEntry e;
                e.id = "recent:" + url;
                const QString title = QFileInfo(data(url)).completeBaseName();
                e.title = [title] { return title; };
                e.action = [s, url] { s->open(url, false, nullptr); };
                items.push_back(std::move(e));
            }
            return items;
        };
        auto demos = [s] {
            std::vector<MenuEntry> items;
            for (const Session::DemoSong& song : Session::demoSongs()) {
                MenuEntry e;
                e.id = "demo:" + song.name;
                const QString title = data(song.name);
                e.title = [title] { return title; };
                // The song is captured by value, so the entry stays usable after the loop's
                // reference has ended.
                e.action = [s, song] { s->openDemoSong(song); };
                items.push_back(std::move(e));
            }
            return items;
        };
        // Open Recent, Close Project, Song Info and Export carry conditions; the other items pass
        // none. Export is held back while one is running, and choosing it only opens the export
        // view.
        menus.push_back(
            {"file",
             text("File"),
             {command("new", "New Project", "⌘n", [s] { SessionCommands::newProject(*s); }),
              command("open", "Open…", "⌘o", [s] { s->presentOpenPanel(); }),
              listMenu("open-recent", "Open Recent", recent, [s] { return !s->recentProjects().empty(); }),
              separator(),
              command("import", "Import Audio…", "⌘i", [s] { s->presentImportPanel(std::nullopt); }),
              listMenu("open-demo", "Open a Demo", demos),
              command("load-demo", "Load Demo Session", nullptr, [s] { s->loadDemo(); }),
              command("close", "Close Project", "⌘w", call(h.closeStudio), [s] { return !s->isBlank(); }),
              separator(),
              command("save", "Save", "⌘s", [s] { s->saveInBackground(); }),
              command("save-as", "Save As…", "⇧⌘s", [s] { (void)s->saveAs(); }),
              separator(),
              command("song-info", "Song Info…", "⌥⌘i", show(SecondaryWindows::Kind::songInfo),
                      [s] { return !s->isBlank(); }),
              command("export", "Export…", "⇧⌘e", [s] { s->setShowsExport(true); },
                      [s] { return !s->exportRunning(); })}});
    }

    // ---------------------------------------------------------------- Edit
    {
        // The session takes a step only when `textUndo` reports that the focused text had none, so
        // one key press never undoes in both places.
        MenuEntry undo = command("undo", "Undo", "⌘z", [s] {
            if (!textUndo(false)) s->undo();
        }, [s] { return s->canUndo(); });
        // The wording names the session's next step, so it has to be asked for anew each time and
        // cannot be a fixed title. Redo does the same below.
        undo.title = [s] { return data(s->undoTitle()); };
        MenuEntry redo = command("redo", "Redo", "⇧⌘z", [s] {
            if (!textUndo(true)) s->redo();
        }, [s] { return s->redoTargetID().has_value(); });
        redo.title = [s] { return data(s->redoTitle()); };
        MenuEntry checkpoint = command("checkpoint", "Name Checkpoint…", "⌥⌘k", call(h.promptCheckpoint));
        // The same item names or renames, depending on whether the place where the history now
        // stands already has a checkpoint.
        checkpoint.title = [s] {
            return text(s->checkpoint(s->historyHead()) ? "Rename Checkpoint…" : "Name Checkpoint…");
        };
        auto checkpoints = [s] {
            std::vector<MenuEntry> items;
            const auto& list = s->checkpoints();
            // The list is walked from its end, so checkpoints stored as A, B, C are shown as C, B,
            // A.
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                // `list` refers into the session and may change before the item is chosen, so the
                // entry works on its own copy.
                const HistoryCheckpoint point = *it;
                MenuEntry e;
                e.id = "checkpoint:" + point.commitID;
                const QString title = data(point.name);
                e.title = [title] { return title; };
                // The checkpoint at the head of the history is where the project already stands,
                // so that one entry is off. The head is compared at each call, which lets the
                // state move without the list being built again.
                e.enabled = [s, id = point.commitID] { return s->historyHead() != id; };
                e.action = [s, point] { s->goToCheckpoint(point); };
                items.push_back(std::move(e));
            }
            return items;
        };
        // The clipboard items depend on the focus and not on the session's selection, because
        // `textClipboard` reaches text widgets only.
        const auto hasText = [] { return focusedText() != nullptr; };
        // Duplicate Special as a whole requires selected clips, so its items do not repeat that
        // test; Make Unique adds its own, that linked clips are among them. An entry that can work
        // without a clip would be unreachable in that submenu whenever no clip is selected.
        menus.push_back(
            {"edit",
             text("Edit"),
             {undo, redo, separator(), checkpoint,
              listMenu("go-to-checkpoint", "Go to Checkpoint", checkpoints, [s] { return !s->checkpoints().empty(); }),
              separator(),
              command("cut", "Cut", "⌘x", [] { textClipboard(Clipboard::cut); }, hasText),
              command("copy", "Copy", "⌘c", [] { textClipboard(Clipboard::copy); }, hasText),
              command("paste", "Paste", "⌘v", [] { textClipboard(Clipboard::paste); }, hasText),
              separator(),
              command("duplicate", "Duplicate", "⌘d", [s] { s->duplicateSelection(false); }),
              submenu("duplicate-special", "Duplicate Special",
                      {command("duplicate-linked", "Duplicate Linked", "⇧⌘d", [s] { s->duplicateSelection(true); }),
                       command("repeat", "Repeat…", "⌘r", [s] { s->promptRepeat(false); }),
                       command("repeat-linked", "Repeat Linked…", nullptr, [s] { s->promptRepeat(true); }),
                       command("fill-loop", "Fill Loop with Copies", nullptr,
                               [s] { s->clips().fillLoopWithSelection(false); }),
                       command("fill-loop-linked", "Fill Loop with Linked Copies", nullptr,
                               [s] { s->clips().fillLoopWithSelection(true); }),
                       separator(),
                       command("make-unique", "Make Unique", nullptr, [s] { s->clips().makeSelectionUnique(); },
                               [s] { return s->selectionHasLinkedClips(); })},
                      [s] { return !s->selection().clipIDs.empty(); }),
              command("split", "Split at Playhead", "⌘t", [s] { s->splitAtPlayhead(); }),
              command("select-all", "Select All", "⌘a", [s] {
                  // A text widget that took the command ends it here and leaves the session's
                  // selection as it was.
                  if (textSelectAll()) return;
                  // Without focused text, the editing focus decides what "all" means. A further
                  // focus value would need its own case, since there is no default.
                  switch (s->focus()) {
                  case EditingFocus::arrangement: s->selectAllClips(); break;
                  case EditingFocus::pianoRoll: s->notes().selectAllNotes(); break;
                  case EditingFocus::mixer: s->selectAllTracks(); break;
                  }
              }),
              command("select-all-tracks", "Select All Tracks", "⇧⌘a", [s] { s->selectAllTracks(); }),
              command("select-track-clips", "Select Clips on Selected Tracks", nullptr,
                      [s] { s->selectClipsOnSelectedTracks(); },
                      [s] { return !s->selection().trackIDs.empty() || s->selection().primaryTrackID.has_value(); })}});
    }

    // ---------------------------------------------------------------- Track
    {
        MenuEntry freeze = command("freeze", "Freeze Track", "⌥⌘f", [s] {
            // One item works both ways, so the track's state is read when the item is chosen: a
            // frozen track is released, another one is frozen. With no primary track it does
            // nothing.
            const auto track = s->primaryTrack();
            if (!track) return;
            if (track->frozenSource) s->clips().unfreezeTrack(track->id);
            else s->clips().freezeTrack(track->id);
        }, [s] {
            // Unfreezing stays possible while some track is being frozen, but a second freeze does
            // not start. With A frozen and B in progress, the item is on when A is primary and off
            // when an unfrozen C is.
            if (!s->selection().primaryTrackID) return false;
            return primaryFrozen(*s) || !s->clips().freezingTrackID().has_value();
        });
        freeze.title = [s] { return text(primaryFrozen(*s) ? "Unfreeze Track" : "Freeze Track"); };
        menus.push_back(
            {"track",
             text("Track"),
             {command("new-audio", "New Audio Track", "⌥⌘a", [s] { (void)s->tracks().addTrack(NewTrack::audio); }),
              command("new-instrument", "New Instrument Track", "⌥⌘n", [s] { (void)s->tracks().addTrack(NewTrack::instrument); }),
              command("new-bus", "New Bus", "⌥⌘b", [s] { (void)s->tracks().addTrack(NewTrack::bus); }),
              command("random-colours", "Random Colours for Selected Tracks", nullptr,
                      [s] { s->randomizeTrackColors(s->selectedTrackIDs()); },
                      [s] { return !s->selectedTrackIDs().empty(); }),
              command("duplicate-tracks", "Duplicate Selected Tracks", nullptr,
                      [s] { s->duplicateTracks(s->selectedTrackIDs()); },
                      [s] { return !s->selectedTrackIDs().empty(); }),
              command("group-bus", "Group Selected Tracks into Bus", "⌘g", [s] { s->groupSelectedTracks(); },
                      [s] { return s->selection().primaryTrackID.has_value() || !s->selection().trackIDs.empty(); }),
              command("duplicate-track", "Duplicate Track", "⌥⌘d", [s] {
                  // The id is tested again although the item has a condition, because the enabled
                  // state was worked out earlier than the click.
                  if (const auto& id = s->selection().primaryTrackID) (void)s->tracks().duplicateTrack(*id);
              }, [s] { return s->selection().primaryTrackID.has_value(); }),
              freeze, separator(),
              command("mute-tracks", "Mute Selected Tracks   ⇧M", nullptr, [s] {
                  // Mute and Solo for tracks carry no enabled condition, so the empty selection is
                  // dealt with here and the toggle is never called with an empty list.
                  const auto ids = s->selectedTrackIDs();
                  if (!ids.empty()) s->tracks().toggleMute(ids);
              }),
              command("mute-selected", "Mute Selected Clips or Notes   M", nullptr, [s] { s->toggleMuteSelected(false); },
                      [s] { return !s->selection().clipIDs.empty() || !s->selection().noteIDs.empty(); }),
              command("solo-tracks", "Solo Selected Tracks   S", nullptr, [s] {
                  const auto ids = s->selectedTrackIDs();
                  if (!ids.empty()) s->tracks().toggleSolo(ids);
              }),
              separator(),
              command("delete-tracks", "Delete Selected Tracks…", nullptr, [s] { s->requestTrackDeletion(); },
                      [s] { return !s->selection().trackIDs.empty(); })}});
    }

    // ---------------------------------------------------------------- Transport
    {
        MenuEntry play = command("play", "Play   Space", nullptr, [s] { s->transport().togglePlayback(); });
        // The key is part of the text that is looked up, so each wording has to carry it; a
        // variant without "   Space" would lose its key from the menu.
        play.title = [s] { return text(s->transportClock().isPlaying() ? "Stop   Space" : "Play   Space"); };
        MenuEntry record = command("record", "Record   R", nullptr, [s] { s->toggleRecording(); });
        record.title = [s] {
            // The order matters: recording is tested before standby, so if both hold, the item
            // offers to stop and not to cancel.
            return text(s->transport().isRecording()      ? "Stop Recording   R"
                        : s->transport().recordStandby() ? "Cancel Record Standby   R"
                                             : "Record   R");
        };
        // The ticks are read from the transport and the session and not from what was clicked, so
        // a change made by a key or from the palette shows here too at the next refresh.
        menus.push_back(
            {"transport",
             text("Transport"),
             {play, record, command("go-to-start", "Go to Start   ↩", nullptr, [s] { SessionCommands::goToStart(*s); }),
              command("tap-tempo", "Tap Tempo", "⌥t", [s] { s->clips().tapTempo(); }), separator(),
              toggle("loop", "Loop   L", nullptr, [s] { return s->transport().loopEnabled(); },
                     [s] { s->transport().toggleLoop(); }),
              command("loop-selection", "Loop Selected Clips", nullptr, [s] { s->loopSelection(); }),
              toggle("metronome", "Metronome   K", nullptr, [s] { return s->transport().metronomeEnabled(); },
                     [s] { s->transport().toggleMetronome(); }),
              separator(),
              toggle("follow", "Follow Playhead   F", nullptr, [s] { return s->followPlayhead(); },
                     [s] { s->setFollowPlayhead(!s->followPlayhead()); }),
              toggle("return-on-stop", "Return to Play Start on Stop", nullptr,
                     [s] { return s->transport().returnToStartOnStop(); },
                     [s] { s->transport().setReturnToStartOnStop(!s->transport().returnToStartOnStop()); })}});
    }

    // ---------------------------------------------------------------- View
    {
        auto themes = [] {
            std::vector<MenuEntry> items;
            for (ThemeID theme : allThemes) {
                MenuEntry e;
                e.kind = Kind::toggle;
                // The id uses the raw value, which does not depend on the language, while the
                // title may.
                e.id = "theme:" + std::string(rawValue(theme));
                const QString name = data(title(theme));
                e.title = [name] { return name; };
                // Each entry compares its own theme with the store, so selecting another one moves
                // the tick without the entries knowing of each other.
                e.checked = [theme] { return ThemeStore::shared().theme() == theme; };
                // Turning the ticked theme off leaves it on: exactly one stays ticked.
                e.action = [theme] {
                    if (ThemeStore::shared().theme() != theme) ThemeStore::shared().select(theme);
                };
                items.push_back(std::move(e));
            }
            return items;
        };
        // Transport at the Bottom flips the same preference key as the palette's row, so both must
        // keep that key spelled alike. Master Automation is ticked when "@master" is among the
        // visible automation. Mixer and Editor choose a lower panel and carry no tick.
        menus.push_back(
            {"view",
             text("View"),
             {command("command-palette", "Command Palette…", "⌘k", [s] { s->setShowsCommandPalette(true); }),
              // The inspector's history list promises this key for the map.
              command("history-map", "History Map", "⇧⌘h", show(SecondaryWindows::Kind::history)),
              command("plugin-windows", "Show or Hide Plug-in Windows", "⌥⌘u",
                      [s] { SessionCommands::togglePluginWindows(*s); }),
              listMenu("theme", "Theme", themes), separator(),
              command("zoom-in", "Zoom In", "⌘=", [s] {
                  auto& viewport = s->arrangementViewport();
                  // The lane width is read when the item is chosen, so after the window was
                  // resized its present half is used.
                  viewport.zoom(1.5, viewport.laneWidth() / 2);
              }),
              command("zoom-out", "Zoom Out", "⌘-", [s] {
                  auto& viewport = s->arrangementViewport();
                  // The factor is the inverse of 1.5, so one step in and one step out multiply to
                  // 1, apart from rounding. The decimals are needed: 2 / 3 between integers would
                  // be 0.
                  viewport.zoom(2.0 / 3.0, viewport.laneWidth() / 2);
              }),
              command("zoom-fit", "Zoom to Fit   Z", nullptr, [s] { SessionCommands::zoomToFit(*s); }), separator(),
              toggle("library", "Library   Y", nullptr, [s] { return s->showsLibrary(); },
                     [s] { s->setShowsLibrary(!s->showsLibrary()); }),
              toggle("inspector", "Inspector   I", nullptr, [s] { return s->showsInspector(); },
                     [s] { s->setShowsInspector(!s->showsInspector()); }),
              toggle("master-automation", "Master Automation", nullptr,
                     [s] { return s->visibleAutomation().count("@master") > 0; },
                     [s] { SessionCommands::toggleMasterAutomation(*s); }),
              toggle("transport-bottom", "Transport at the Bottom", nullptr,
                     [prefs] { return prefs->boolean("pref.transportAtBottom"); },
                     [prefs] { prefs->set("pref.transportAtBottom", !prefs->boolean("pref.transportAtBottom")); }),
              separator(),
              toggle("pads", "Trackpad Pads", "⌥⌘p", [s] { return TrackpadPads::of(*s).isActive(); },
                     [s] { SessionCommands::toggleTrackpadPads(*s); }),
              separator(),
              command("mixer", "Mixer   X", nullptr, [s] { s->setLowerPanel(LowerPanel::mixer); }),
              command("editor", "Editor   E", nullptr, [s] { s->setLowerPanel(LowerPanel::editor); }), separator(),
              toggle("full-screen", "Full Screen", "⌃⌘f", [s] { return s->isFullScreen(); },
                     call(h.toggleFullScreen))}});
    }

    // ---------------------------------------------------------------- Window
    {
        auto windows = [] {
            std::vector<MenuEntry> items;
            for (QWidget* window : WindowRegistry::windows()) {
                // Qt counts a minimized window as visible, so such windows stay in the list and
                // can be brought back from it; only hidden ones are left out.
                if (!window->isVisible()) continue;
                MenuEntry e;
                // The id rests on the object name, so windows need different object names to get
                // different ids.
                e.id = "window:" + window->objectName().toStdString();
                const QString title = shownWindowTitle(window->windowTitle());
                e.title = [title] { return title; };
                // The window may be destroyed between the listing and the click; the pointer then
                // turns null and the action returns.
                QPointer<QWidget> target(window);
                e.action = [target] {
                    if (!target) return;
                    // Raising and activating do not bring back a minimized window, so it is
                    // restored first. The test keeps a maximized window from being shrunk to its
                    // normal size.
                    if (target->isMinimized()) target->showNormal();
                    target->raise();
                    target->activateWindow();
                };
                items.push_back(std::move(e));
            }
            return items;
        };
        // The open windows are inlined: they stand in the Window menu itself, below the separator,
        // and not in a submenu of their own.
        MenuEntry openWindows = listMenu("windows", "", windows);
        openWindows.inlined = true;
        menus.push_back({"window",
                         text("Window"),
                         {command("minimize", "Minimize", "⌘m", call(h.minimize)), separator(), openWindows}});
    }

    // ---------------------------------------------------------------- Help
    menus.push_back(
        {"help",
         text("Help"),
         {command("manual", "Quorl Manual", "⌘?", [h] {
              // This hook takes a page name, so it cannot go through `call`, which wraps hooks
              // without arguments; the test for an empty hook is therefore repeated here.
              if (h.openManual) h.openManual("index");
          }),
          separator(), command("report-problem", "Report a Problem…", nullptr, call(h.reportProblem)),
          command("check-updates", "Check for Updates…", nullptr, call(h.checkForUpdates)), separator(),
          command("acknowledgements", "Acknowledgements…", nullptr, show(SecondaryWindows::Kind::acknowledgements))}});
    return menus;
}

MenuBinder& install(QMainWindow& window, Session& session, Preferences& preferences, const MenuHooks& hooks) {
    // The window owns the bar, first as its parent and then through setMenuBar. Installing on the
    // same window again replaces the earlier bar, which Qt deletes.
    auto* bar = new QMenuBar(&window);
    bar->setObjectName(QStringLiteral("studioMenus"));
    window.setMenuBar(bar);
    // The entries point straight at the session and the preferences, so both must outlive the
    // binder and its menu. The model is passed over whole and is not kept here.
    return *new MenuBinder(*bar, model(session, preferences, hooks), session, preferences);
}

} // namespace StudioMenus
} // namespace quorl::studio
