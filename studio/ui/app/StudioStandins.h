#pragma once

// Entry points of studio parts that later work fills in. Each keeps only what start-up calls
// and records it, so the launch sequence can be checked before the parts exist.

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace quorl::studio {

class Session;

// The local API server. It listens only once `start` runs; snapshot launches never call it.
class APIServer {
public:
    explicit APIServer(Session& session) : session(session) {}
    void start() { listening = true; }
    Session& session;
    bool listening = false;
};

class TrackpadPadCapture {
public:
    explicit TrackpadPadCapture(Session& s) : session(s) {}
    Session& session;
};

class SecondaryWindows {
public:
    enum class Kind { settings, songInfo, about, acknowledgements };
    static SecondaryWindows& shared() {
        static SecondaryWindows windows;
        return windows;
    }
    void show(Kind kind, Session&) { shown.push_back(kind); }
    std::vector<Kind> shown;
};

// The opening animation. Nothing is drawn yet: `begin` records what it was asked.
class Opening {
public:
    static Opening& shared() {
        static Opening opening;
        return opening;
    }
    void begin(QWidget& over, bool sound, bool hold) {
        if (isUp()) return;
        calls.push_back({&over, sound, hold});
    }
    bool isUp() const { return false; }
    // Whether the desktop plays interface sounds; there is no such setting to read here.
    static inline bool systemSoundsOn = true;
    std::vector<std::function<void()>> afterwards;

    struct Call {
        QWidget* over;
        bool sound, hold;
    };
    std::vector<Call> calls;
};

namespace TesterSupport {
inline void noteNewCrash(Session&) {}
inline void checkForUpdates(bool /*userAsked*/) {}
} // namespace TesterSupport

class LibraryIndex {
public:
    static LibraryIndex& shared() {
        static LibraryIndex index;
        return index;
    }
    bool hasWatcher() const { return watching; }
    void watch() { watching = true; }
    void rescan() { ++rescans; }
    bool watching = false;
    int rescans = 0;
};

// The editor window of a plug-in without one of its own: its content, initial and minimum
// size, and the key its size is stored under.
class FittingEditorController final : public QWidget {
    Q_OBJECT
public:
    FittingEditorController(QWidget* content, QSize size, QSize minimum, std::string sizeKey)
        : sizeKey(std::move(sizeKey)) {
        if (content != nullptr) content->setParent(this);
        resize(size);
        setMinimumSize(minimum);
    }
    const std::string sizeKey;
};

class PluginParameterPanel final : public QWidget {
    Q_OBJECT
public:
    PluginParameterPanel(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
};

class PresetBrowser final : public QWidget {
    Q_OBJECT
public:
    PresetBrowser(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
    bool menuOpen = false;
};

class PluginWindowSidechain final : public QWidget {
    Q_OBJECT
public:
    PluginWindowSidechain(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
};

namespace StockEditors {
// The built-in editor of a processor; none are built yet.
inline QWidget* controller(const std::string& /*processorID*/, Session&) { return nullptr; }
} // namespace StockEditors

namespace SamplerWindowContent {
inline QWidget* controller(Session&, const std::string& /*processorID*/) { return nullptr; }
} // namespace SamplerWindowContent

// The menu bar's commands; empty until the menus are built.
namespace StudioMenus {
inline void install(QWidget& /*window*/, Session&) {}
} // namespace StudioMenus

} // namespace quorl::studio
