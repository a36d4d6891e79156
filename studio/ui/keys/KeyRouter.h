#pragma once

#include "studio/ui/keys/KeyEventInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
template <typename T> class QList;

namespace quorl::studio {

class Preferences;
class Session;

// Every key typed in the application passes through the one router first, as an application
// event filter. It decides, in a fixed order, whether the key belongs to a text field, the
// command palette, the library list, the trackpad pads, musical typing or the studio's
// single-key shortcuts, and consumes the key or lets it go on. Main thread only.
class KeyRouter final : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application and follows its loss of focus. Musical typing
    // reads "pref.musicalTypingWithCapsLock" from the session's preferences at every key.
    explicit KeyRouter(Session& session, Preferences* preferences = nullptr);
    ~KeyRouter() override;

    // One key event as the filter sees it; true when consumed.
    bool route(QObject* receiver, QEvent* event);

    // The key-down decision; `focus` is the widget with keyboard focus in the key's window.
    bool handle(const KeyEventInfo& key, const QWidget* focus);
    bool handleMusicalKey(const KeyEventInfo& key);
    // A released key ends its note; true when it held one.
    bool keyUp(const KeyEventInfo& key);
    // A modifier changed: caps lock turned off ends every held note.
    void flagsChanged(const KeyEventInfo& key);
    // The application lost focus: every held note ends.
    void resignActive();

    // A single-key studio shortcut; true when handled. Never with Control or Command.
    static bool studioShortcut(const KeyEventInfo& key, Session& session);
    static void selectAdjacentTrack(Session& session, int offset);

    // Where a key equivalent was found: the menu holding the item and its index there.
    struct MenuItem {
        QMenu* menu = nullptr;
        int index = -1;
        QAction* action = nullptr;
        void perform() const;
    };
    // The enabled item whose key equivalent the key types, depth first through submenus
    // (each submenu is told it is about to show first, so menus built then are complete).
    static std::optional<MenuItem> menuItem(QMenuBar& bar, const KeyEventInfo& key);
    static std::optional<MenuItem> menuItem(QMenu& menu, const KeyEventInfo& key);
    // The studio window's menu bar, if it has one.
    static QMenuBar* studioMenuBar();

    // The key equivalent an action carries in its data: the key's text ("d", "D", ",") and the
    // modifier flags it needs (KeyCodes flags).
    static void setKeyEquivalent(QAction& action, const QString& key, std::uint32_t modifiers);
    static QString keyEquivalent(const QAction& action);
    static std::uint32_t keyEquivalentModifiers(const QAction& action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endNotes();
    QPointer<Session> session_;
    QPointer<Preferences> preferences_;
    QMetaObject::Connection stateConnection_, preferencesConnection_;
};

// The end of every window's chain of key handlers: key-downs that nothing used land here.
// They never beep; typed into a plug-in window they get a second chance as studio shortcuts
// (plain keys) or menu key equivalents (with Control or Command).
class UnusedKeys {
public:
    static void install(QWidget& window, Session& session);
    static bool isInstalled(const QWidget& window);
    static UnusedKeys* shared() { return shared_; }

    void keyDown(const KeyEventInfo& key);
    // A key event that no handler took: nothing happens, and nothing sounds.
    static void noResponder() {}

    // How many key-downs arrived here.
    static inline int caught = 0;

    // Called by the application when a key press went unaccepted through every handler.
    static void unaccepted(QObject* receiver, const QKeyEvent& event);

private:
    explicit UnusedKeys(Session& session);
    QPointer<Session> session_;
    static inline UnusedKeys* shared_ = nullptr;
};

} // namespace quorl::studio
