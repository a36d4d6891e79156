#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMainWindow;
class QMenuBar;

namespace quorl::studio {

class MenuBinder;
class Preferences;
class Prompter;
class Session;

// One item of the menu bar, as plain data over the session: what it shows now and what it does.
struct MenuEntry {
    enum class Kind { command, toggle, submenu, separator };
    Kind kind = Kind::command;
    std::string id;
    // Plain text, read anew at every refresh.
    std::function<QString()> title;
    // The declared key equivalent in glyphs ("⇧⌘S"); empty for none. Titles that end in three
    // blanks and a key name have none: key routing owns that key.
    QString key;
    std::function<bool()> enabled; // none: always enabled
    std::function<bool()> checked; // toggles only
    std::function<void()> action;  // for toggles: what choosing does
    std::vector<MenuEntry> items;  // a fixed submenu
    // A submenu built from a list, rebuilt when the list's titles change.
    std::function<std::vector<MenuEntry>()> list;
    // The list's items stand in the menu itself, in this entry's place, not in a submenu.
    bool inlined = false;
};

struct Menu {
    std::string id;
    QString title;
    std::vector<MenuEntry> items;
};

// What the items call beyond the session: windows, manual, quitting and support. Each has a
// working default; the studio and tests replace what they need.
struct MenuHooks {
    std::function<void(int kind)> showWindow; // a SecondaryWindows::Kind
    std::function<void(const std::string& page)> openManual;
    std::function<void()> requestQuit;
    std::function<void()> closeStudio;
    std::function<void()> toggleFullScreen;
    std::function<void()> reportProblem;
    std::function<void()> checkForUpdates;
    // Asks for a name for the history head and names it.
    std::function<void()> promptCheckpoint;
    std::function<void()> minimize;
};

namespace StudioMenus {

// The whole menu bar: the application, File, Edit, Track, Transport, View, Window and Help
// menus. Main thread only; the functions read `session` whenever they run.
std::vector<Menu> model(Session& session, Preferences& preferences, const MenuHooks& hooks);
// The hooks over the real windows; the session asks for checkpoint names. The problem report
// and the update check are the application's to fill.
MenuHooks defaultHooks(Session& session);

// Builds the menu bar on `window` once and keeps it current; the binder lives as long as the
// window.
MenuBinder& install(QMainWindow& window, Session& session, Preferences& preferences, const MenuHooks& hooks);

// The key equivalent's Qt shortcut text ("Ctrl+Shift+S"); empty for none.
QString shortcutOf(const QString& glyphs);

} // namespace StudioMenus
} // namespace quorl::studio
