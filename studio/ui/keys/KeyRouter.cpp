/*
 * Sorts key presses and releases between live notes, studio actions and the widgets they were
 * typed into. An application event filter turns a widget's key event into a KeyEventInfo, and an
 * ordered chain of checks consumes it or lets Qt deliver it. Notes begun by a press are recorded
 * in the session's musical keyboard, from which a release, Caps Lock going off or a loss of focus
 * ends them. The shortcut table and the menu search are static, so keys coming back from plug-in
 * editors use them too.
 */
#include "studio/ui/keys/KeyRouter.h"

#include "studio/model/input/TrackpadPads.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/commands/SessionCommands.h"
#include "studio/ui/library/LibraryTableView.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace quorl::studio {

using namespace KeyCodes;

namespace {

bool isStudioWindow(const QWidget* window) {
    return window != nullptr && window->objectName().startsWith(QLatin1String("studio"));
}

bool isTextWidget(const QWidget* w) {
    if (w == nullptr) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    // A combo box that only offers a list takes no typing, so its keys stay open to the shortcuts.
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    // The viewport of a text view takes its keys.
    if (QWidget* parent = w->parentWidget())
        if (qobject_cast<const QTextEdit*>(parent) || qobject_cast<const QPlainTextEdit*>(parent)) return true;
    return false;
}

// An event may have been delivered to a QWindow rather than a widget; the top-level widget owning
// that window is then looked up. Null for other receivers.
QWidget* topLevelOf(QObject* receiver) {
    if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window();
    if (auto* window = qobject_cast<QWindow*>(receiver))
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return top;
    return nullptr;
}

// route() sends these to flagsChanged() and unaccepted() drops them, so they never count as a
// typed key.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_CapsLock || key == Qt::Key_AltGr;
}

// The same call as the note-on in handleMusicalKey(), with velocity 0 and false for the on state.
void noteOff(Session& session, int pitch) { session.transport().liveNote(pitch, 0, false, 0, std::nullopt); }

} // namespace

KeyRouter::KeyRouter(Session& session, Preferences* preferences) : session_(&session), preferences_(preferences) {
    // Key-down, key-up and modifier changes all arrive through the one filter, in that order of
    // decision; the application going inactive stands for resigning active.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        stateConnection_ = connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) resignActive();
        });
    // Keys a plug-in editor in the host program did not use come back through the session,
    // which sends a key with Command or Control to the menu bar and any other to the shortcuts.
    const auto keyInfo = [](std::uint16_t code, std::uint32_t flags, const std::string& character) {
        KeyEventInfo key;
        key.keyCode = code;
        key.flags = flags;
        const QString text = QString::fromStdString(character).toLower();
        // Only the first code point counts. Empty text leaves 0, which matches no letter shortcut
        // and no menu item.
        if (!text.isEmpty()) key.character = text.toUcs4().value(0);
        key.window = WindowRegistry::firstWithPrefix("studio");
        return key;
    };
    // The routes are shared by the whole process. They capture no router and work on the session
    // passed to them, and the destructor empties them again.
    auto& routes = Session::unusedKeyRoutes();
    routes.menuItem = [keyInfo](Session&, std::uint16_t code, std::uint32_t flags, const std::string& character) {
        QMenuBar* bar = studioMenuBar();
        if (bar == nullptr) return false;
        auto item = menuItem(*bar, keyInfo(code, flags, character));
        if (!item) return false;
        item->perform();
        return true;
    };
    routes.shortcut = [keyInfo](Session& s, std::uint16_t code, std::uint32_t flags, const std::string& character) {
        return studioShortcut(keyInfo(code, flags, character), s);
    };
    // Keys a plug-in editor in the host program forwarded (musical typing under Caps Lock; the
    // session plays and stops on Space itself) come back as key events posted to the studio
    // window, which this router takes as it takes that window's own. Caps Lock travels in X's
    // lock bit, where the router reads it.
    Devices::remoteKeyRoute().post = [](Document&, int qtKey, unsigned qtModifiers, bool capsLock, bool down) {
        QWidget* studio = WindowRegistry::firstWithPrefix("studio");
        if (studio == nullptr) return false;
        constexpr quint32 xLockMask = 0x2;
        // The event queue takes ownership of the event, so nothing deletes it here. The scan code
        // is 0, which makes KeyEventInfo fall back to the Qt key and keeps route() from flipping
        // Caps Lock. The result says the event was posted, not that a handler used it.
        QCoreApplication::postEvent(studio, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey,
                                                          Qt::KeyboardModifiers(qtModifiers), 0, 0,
                                                          capsLock ? xLockMask : 0));
        return true;
    };
}

KeyRouter::~KeyRouter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    disconnect(stateConnection_);
    disconnect(preferencesConnection_);
    Session::unusedKeyRoutes() = {};
    Devices::remoteKeyRoute() = {};
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Everything else, ShortcutOverride included, goes on to its receiver untouched.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    return route(watched, event);
}

bool KeyRouter::route(QObject* receiver, QEvent* event) {
    // The pointer clears itself when the session is destroyed; from then on keys simply pass
    // through.
    if (!session_) return false;
    // The platform hands a key to the window, which passes it on to its focus widget: the
    // widget delivery decides, so the window's own copy passes untouched. Keys that are not
    // consumed may travel up to parent widgets; deciding again there gives the same answer.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget == nullptr) return false;
    auto& keyEvent = static_cast<QKeyEvent&>(*event);
    QWidget* window = widget->window();
    KeyEventInfo key = KeyEventInfo::from(keyEvent, window);
    // X reports the modifiers as they were before the event: pressing Caps Lock flips them.
    if (keyEvent.key() == Qt::Key_CapsLock && event->type() == QEvent::KeyPress && keyEvent.nativeScanCode() != 0)
        key.flags ^= capsLockFlag;
    // Stays false for modifier keys, so widgets still receive them after flagsChanged() has run.
    bool consumed = false;
    if (isModifierKey(keyEvent.key())) {
        flagsChanged(key);
    } else if (event->type() == QEvent::KeyPress) {
        // A text widget receiving the key counts as the focus itself. Otherwise the window's focus
        // widget decides, which matters for keys posted to the studio window as a whole; with no
        // focus widget, the receiver stands in.
        QWidget* focus = window->focusWidget();
        consumed = handle(key, isTextWidget(widget) ? widget : (focus != nullptr ? focus : widget));
    } else if (!keyEvent.isAutoRepeat()) {
        // An auto-repeat arrives as a release and a press: only the real release ends a note.
        consumed = keyUp(key);
    } else if (session_->keyboard().held.count(key.keyCode) != 0) {
        // The release half of an auto-repeat is swallowed while its note is held, just as the
        // press half is, so the widget sees neither.
        consumed = true;
    }
    // Returning true is what stops Qt from delivering the event any further.
    if (consumed) event->accept();
    return consumed;
}

// The first rule that fits decides, so the order matters. Text comes before Space, or typing a
// blank into a name would start playback; the library comes before the shortcuts, or Return there
// would go to the start. False leaves the key to the widget. Rule 4 takes the codes from `left` to
// `up` as one range, so the arrow constants must stay together in that order.
bool KeyRouter::handle(const KeyEventInfo& key, const QWidget* focus) {
    Session& session = *session_;
    // 1. The palette's field takes every key.
    if (session.showsCommandPalette()) return false;
    // 2. Escape releases the trackpad from the pads.
    TrackpadPads& pads = TrackpadPads::of(session);
    // Comes before the text rule, so Escape frees the trackpad even while a text field has the
    // focus. With the pads inactive, Escape falls through to the later rules.
    if (pads.isActive() && key.keyCode == escape) {
        pads.setActive(false, true);
        return true;
    }
    // 3. Text being typed.
    if (isTextWidget(focus)) return false;
    // 4. The library list keeps Return and the arrows.
    if (qobject_cast<const LibraryTableView*>(focus) != nullptr &&
        (key.keyCode == returnKey || key.keyCode == keypadEnter || (key.keyCode >= left && key.keyCode <= up)))
        return false;
    // A key without a window counts as not coming from a plug-in window.
    const bool panel = key.window != nullptr && isPluginPanel(*key.window);
    // 5. Space plays and stops from every window but plug-in windows.
    if (key.keyCode == space && !key.commandLike() && !panel) {
        session.transport().togglePlayback();
        return true;
    }
    // 6. Musical typing in the studio and plug-in windows.
    if (!key.commandLike() && (panel || isStudioWindow(key.window)) && handleMusicalKey(key)) return true;
    // 7. Plug-in windows keep their keys, but for Space.
    if (panel) {
        // Modifiers are not looked at here, so in a plug-in window Space with Command held toggles
        // playback too, while rule 5 leaves such a key alone.
        if (key.keyCode != space) return false;
        session.transport().togglePlayback();
        return true;
    }
    // 8. Studio shortcuts only in the studio window (or with no window).
    if (key.window != nullptr && !isStudioWindow(key.window)) return false;
    return studioShortcut(key, session);
}

bool KeyRouter::handleMusicalKey(const KeyEventInfo& key) {
    Session& session = *session_;
    MusicalKeyboard& keyboard = session.keyboard();
    // Must run before isActive(), so that the answer reflects the Caps Lock state this very key
    // carries.
    keyboard.updateCapsLock(key.flags);
    if (!keyboard.isActive()) return false;
    const std::optional<int> pitch = keyboard.pitch(key.keyCode);
    if (!pitch) {
        if (!MusicalKeyboard::isControlKey(key.keyCode)) return false;
        // A held control key acts once; its repeats are swallowed, or the octave would run away
        // while the key is down.
        if (key.isRepeat) return true;
        switch (key.keyCode) {
        case z: keyboard.shiftOctave(-1); break;
        case x: keyboard.shiftOctave(1); break;
        case c: keyboard.shiftVelocity(-1); break;
        default: keyboard.shiftVelocity(1); break;
        }
        return true;
    }
    // One key holds at most one note: repeats and a second press are consumed without sounding
    // again.
    if (key.isRepeat || keyboard.held.count(key.keyCode) != 0) return true;
    // The pitch is handed over with the key code, and keyUp() takes the pitch to end from
    // release() instead of working it out again. An octave shift while the key is down therefore
    // does not leave the old note sounding.
    keyboard.press(key.keyCode, *pitch);
    session.transport().liveNote(*pitch, keyboard.velocity, true, 0, std::nullopt);
    return true;
}

// Neither focus nor window is checked: a note begun in one window still ends when the key is
// released in another, or after a text field took the focus. A key that held no note gives false
// and goes on to its widget.
bool KeyRouter::keyUp(const KeyEventInfo& key) {
    Session& session = *session_;
    const std::optional<int> pitch = session.keyboard().release(key.keyCode);
    if (!pitch) return false;
    noteOff(session, *pitch);
    return true;
}

void KeyRouter::flagsChanged(const KeyEventInfo& key) {
    if (!session_) return;
    MusicalKeyboard& keyboard = session_->keyboard();
    // Both conditions are needed: pressing Shift, or turning Caps Lock on, leaves held notes
    // sounding.
    if (keyboard.updateCapsLock(key.flags) && !keyboard.isActive()) endNotes();
}

// Once another application has the keyboard, the releases no longer arrive here, and held notes
// would sound on.
void KeyRouter::resignActive() { endNotes(); }

void KeyRouter::endNotes() {
    if (!session_) return;
    for (int pitch : session_->keyboard().releaseAll()) noteOff(*session_, pitch);
}

// Option is let through, so Option-L toggles the loop just as L does. Named keys are matched by
// key code first, letters and punctuation by character afterwards. True means the key is taken,
// even if the action finds nothing to do, such as Delete with an empty selection.
bool KeyRouter::studioShortcut(const KeyEventInfo& key, Session& session) {
    if (key.has(controlFlag | commandFlag)) return false;
    const bool shift = key.has(shiftFlag);
    const bool pianoRoll = SessionCommands::pianoRollActive(session);
    const bool notesSelected = !session.selection().noteIDs.empty();
    // Copies the selection, empties one part and sets it back whole, so selected notes and the
    // primary track are kept.
    auto clearClips = [&session] {
        Selection selection = session.selection();
        selection.clipIDs.clear();
        session.setSelection(std::move(selection));
    };
    switch (key.keyCode) {
    case returnKey:
    case keypadEnter: SessionCommands::goToStart(session); return true;
    case space: session.transport().togglePlayback(); return true;
    case deleteKey:
    case forwardDelete: session.deleteSelection(); return true;
    case escape:
        // Each press undoes one layer. In the piano roll with the pencil chosen and notes
        // selected, the first Escape returns to the pointer, the second drops the notes and the
        // third drops the clips.
        if (pianoRoll) {
            if (session.pianoTool() != PianoTool::pointer) {
                session.setPianoTool(PianoTool::pointer);
            } else if (notesSelected) {
                Selection selection = session.selection();
                selection.noteIDs.clear();
                session.setSelection(std::move(selection));
            } else {
                clearClips();
            }
        } else if (session.arrangementTool() != ArrangementTool::pointer) {
            session.setArrangementTool(ArrangementTool::pointer);
        } else {
            clearClips();
        }
        return true;
    case left:
    case right: {
        const int direction = key.keyCode == left ? -1 : 1;
        if (pianoRoll && notesSelected) {
            const MusicalClock& clock = session.state().clock;
            // Despite its name, `whole` is one beat of the meter: ticksPerWhole / 4 in 4/4,
            // ticksPerWhole / 8 in 6/8. The max() keeps a zero denominator from dividing.
            const std::int64_t whole = MusicalClock::ticksPerWhole / std::max(clock.denominator(), 1);
            std::int64_t step = 0;
            // Shift moves by a full bar: in 6/8 that is 6 eighths. Without Shift the step is the
            // grid's, or a quarter of a beat if the grid yields no length, which in 4/4 is a
            // sixteenth note.
            if (shift) step = std::max(clock.numerator(), 1) * whole;
            else step = ticks(session.grid(), clock).value_or(whole / 4);
            SessionCommands::moveSelectedNotes(session, direction * step);
        } else {
            session.moveByBars(direction * (shift ? 4 : 1));
        }
        return true;
    }
    case up:
    case down: {
        if (pianoRoll && notesSelected) {
            // Shift-Up gives +12, an octave; plain Down gives -1.
            const int semitones = (key.keyCode == up ? 1 : -1) * (shift ? 12 : 1);
            session.nudgeSelectedNotes(semitones, 0);
        } else {
            // The sign is the reverse of the pitch case: Up goes to the track with the lower
            // index.
            selectAdjacentTrack(session, key.keyCode == up ? -1 : 1);
        }
        return true;
    }
    default: break;
    }
    // The character is lower-cased and ignores modifiers, so Shift is visible only in the flag,
    // and here only M reads it.
    switch (key.character) {
    case U'l': session.transport().toggleLoop(); return true;
    case U'k': session.transport().toggleMetronome(); return true;
    case U'r': session.toggleRecording(); return true;
    case U'f': SessionCommands::toggleFollowPlayhead(session); return true;
    case U'm': session.toggleMuteSelected(shift); return true;
    case U's': session.tracks().toggleSolo(session.selectedTrackIDs()); return true;
    case U'x':
        // Pressing the key of the panel on show closes it; pressing X while the editor is open
        // switches straight to the mixer.
        session.setLowerPanel(session.lowerPanel() == LowerPanel::mixer ? std::nullopt
                                                                        : std::optional(LowerPanel::mixer));
        return true;
    case U'e':
        session.setLowerPanel(session.lowerPanel() == LowerPanel::editor ? std::nullopt
                                                                         : std::optional(LowerPanel::editor));
        return true;
    case U'y': session.setShowsLibrary(!session.showsLibrary()); return true;
    case U'i': session.setShowsInspector(!session.showsInspector()); return true;
    case U'q':
        // Outside the piano roll the key is not taken, so it goes on to the focused widget.
        if (!pianoRoll) return false;
        session.notes().quantizeSelectedNotes();
        return true;
    case U'b':
        session.setPianoTool(session.pianoTool() == PianoTool::pencil ? PianoTool::pointer : PianoTool::pencil);
        return true;
    case U'g':
        if (!pianoRoll) return false;
        session.setPianoTool(session.pianoTool() == PianoTool::slide ? PianoTool::pointer : PianoTool::slide);
        return true;
    case U'z': SessionCommands::zoomToFit(session); return true;
    case U',': session.moveByBars(-1); return true;
    case U'.': session.moveByBars(1); return true;
    default: return false;
    }
}

void KeyRouter::selectAdjacentTrack(Session& session, int offset) {
    const auto& tracks = session.state().tracks.notes();
    // Also keeps clamp() below valid, since with no tracks its upper bound would be -1, under the
    // lower bound 0.
    if (tracks.empty()) return;
    const auto count = static_cast<long>(tracks.size());
    // Stays -1 when no primary track is set or its id is not in the list.
    long current = -1;
    if (const auto& primary = session.selection().primaryTrackID)
        for (long i = 0; i < count; ++i)
            if (tracks[static_cast<std::size_t>(i)].id == *primary) current = i;
    // Stops at the ends instead of wrapping: with 5 tracks, Down on index 4 stays at 4. With no
    // current track, Down gives 0, and Up gives -2, clamped to 0.
    const long index = std::clamp(current + offset, 0L, count - 1);
    session.selectTrack(tracks[static_cast<std::size_t>(index)].id, false, false);
}

// ------------------------------------------------------------------ menu key equivalents

void KeyRouter::setKeyEquivalent(QAction& action, const QString& key, std::uint32_t modifiers) {
    // Starts from the map already there, so other entries survive. Data of another type reads as
    // an empty map and is replaced.
    QVariantMap data = action.data().toMap();
    data.insert(QStringLiteral("keyEquivalent"), key);
    data.insert(QStringLiteral("keyEquivalentModifiers"), modifiers);
    action.setData(data);
}

// An action without the entry gives an empty string, which search() skips.
QString KeyRouter::keyEquivalent(const QAction& action) {
    return action.data().toMap().value(QStringLiteral("keyEquivalent")).toString();
}

std::uint32_t KeyRouter::keyEquivalentModifiers(const QAction& action) {
    return action.data().toMap().value(QStringLiteral("keyEquivalentModifiers")).toUInt();
}

void KeyRouter::MenuItem::perform() const {
    if (action != nullptr) action->trigger();
}

namespace {

// `key` must already be lower case. `holder` is the menu owning `items`, null at the level of the
// menu bar, and the index reported is the position within it.
std::optional<KeyRouter::MenuItem> search(QMenu* holder, const QList<QAction*>& items, const QString& key,
                                          std::uint32_t flags) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        QAction* action = items[i];
        if (QMenu* sub = action->menu()) {
            // A disabled submenu blocks the keys of everything in it.
            if (!action->isEnabled()) continue;
            // Sent by hand because the menu is not really opening. It must come before
            // sub->actions() is read, or items added by its handlers would be missed.
            emit sub->aboutToShow();
            if (auto found = search(sub, sub->actions(), key, flags)) return found;
            continue;
        }
        const QString equivalent = KeyRouter::keyEquivalent(*action);
        if (equivalent.isEmpty() || !action->isEnabled()) continue;
        const QString lower = equivalent.toLower();
        if (lower != key) continue;
        std::uint32_t required = KeyRouter::keyEquivalentModifiers(*action) & modifierMask;
        // An upper-case equivalent asks for Shift by itself: "D" with Command needs
        // Shift-Command-D, while "d" with Command does not match when Shift is down.
        if (equivalent != lower) required |= shiftFlag;
        // Text without case, such as ",", may need Shift on some keyboard layouts, so Shift is
        // ignored for it. Command with "," matches with or without Shift, but not with Option
        // added.
        const bool caseless = lower == equivalent.toUpper();
        const bool matches = caseless ? (flags & (controlFlag | optionFlag | commandFlag)) == (required & ~shiftFlag)
                                      : (flags & modifierMask) == required;
        if (matches) return KeyRouter::MenuItem{holder, static_cast<int>(i), action};
    }
    return std::nullopt;
}

QString keyText(const KeyEventInfo& key) {
    if (key.character == 0) return {};
    return QString::fromUcs4(&key.character, 1).toLower();
}

} // namespace

std::optional<KeyRouter::MenuItem> KeyRouter::menuItem(QMenuBar& bar, const KeyEventInfo& key) {
    const QString text = keyText(key);
    // Stops before search(), which would otherwise send aboutToShow to submenus for a key that can
    // match nothing.
    if (text.isEmpty()) return std::nullopt;
    return search(nullptr, bar.actions(), text, key.flags);
}

std::optional<KeyRouter::MenuItem> KeyRouter::menuItem(QMenu& menu, const KeyEventInfo& key) {
    const QString text = keyText(key);
    if (text.isEmpty()) return std::nullopt;
    return search(&menu, menu.actions(), text, key.flags);
}

QMenuBar* KeyRouter::studioMenuBar() {
    QWidget* studio = WindowRegistry::firstWithPrefix("studio");
    // The bar may sit at any depth below the window; null if there is no studio window or it holds
    // no bar.
    return studio != nullptr ? studio->findChild<QMenuBar*>() : nullptr;
}

// ------------------------------------------------------------------ unused keys

UnusedKeys::UnusedKeys(Session& session) : session_(&session) {}

// One object serves all windows. A later call keeps the first session as long as it lives and
// takes the new one only after the old has been destroyed.
void UnusedKeys::install(QWidget& window, Session& session) {
    if (shared_ == nullptr) shared_ = new UnusedKeys(session);
    else if (!shared_->session_) shared_->session_ = &session;
    window.setProperty("quorlUnusedKeys", true);
}

// A window never marked has no such property, which reads as false.
bool UnusedKeys::isInstalled(const QWidget& window) { return window.property("quorlUnusedKeys").toBool(); }

void UnusedKeys::keyDown(const KeyEventInfo& key) {
    // Counted before the checks, so presses that are then ignored are included.
    ++caught;
    if (!session_) return;
    // Keys from the studio window have already been offered to the shortcuts by the router; a
    // second try is only for plug-in windows, whose keys the router lets go.
    if (key.window == nullptr || !isPluginPanel(*key.window)) return;
    // The split follows studioShortcut(), which refuses Control and Command.
    if (key.has(controlFlag | commandFlag)) {
        if (QMenuBar* bar = KeyRouter::studioMenuBar())
            if (auto item = KeyRouter::menuItem(*bar, key)) item->perform();
    } else {
        KeyRouter::studioShortcut(key, *session_);
    }
}

void UnusedKeys::unaccepted(QObject* receiver, const QKeyEvent& event) {
    // Modifier keys alone are no key-downs: they only change the flags.
    if (isModifierKey(event.key())) return;
    QWidget* window = topLevelOf(receiver);
    // Only windows marked by install() take part, and `shared_` is null until the first such call.
    if (shared_ == nullptr || window == nullptr || !isInstalled(*window)) return;
    shared_->keyDown(KeyEventInfo::from(event, window));
}

} // namespace quorl::studio
