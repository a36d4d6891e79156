#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

namespace quorl::studio {

class Preferences;
class TimerService;

// Window levels and collection behaviours, kept as data on our windows: the window server
// has no levels, so our own windows are raised in level order instead (a stays-on-top hint
// would float over every application).
namespace WindowLevels {
inline constexpr int normal = 0;
inline constexpr int floating = 3; // plug-in windows
int level(const QWidget& window);
void setLevel(QWidget& window, int level);
// Raises our visible windows in ascending level, in creation order within a level.
void raiseInOrder();
} // namespace WindowLevels

namespace Collection {
inline constexpr unsigned canJoinAllSpaces = 1u << 0;
inline constexpr unsigned fullScreenPrimary = 1u << 7;
inline constexpr unsigned fullScreenAuxiliary = 1u << 8;
inline constexpr unsigned fullScreenNone = 1u << 9;
unsigned behavior(const QWidget& window);
void setBehavior(QWidget& window, unsigned bits);
} // namespace Collection

// Plug-in windows that follow the studio window (marked on the window itself).
namespace PluginPanels {
bool followsStudio(const QWidget& window);
void setFollowsStudio(QWidget& window, bool follows);
} // namespace PluginPanels

// Ties auxiliary windows to the studio window. A secondary window that is attached gets the
// studio's window as its transient parent (never a widget parent: that would hide a shown
// window and change its coordinates); a plug-in window is marked as following. Window
// managers move neither, so the studio's moves, minimising and full-screen changes move, hide
// and show every attached follower from here. The pin in a window's top row releases or
// re-attaches it; the choice is remembered under "detachedWindows" (a sorted list of the
// window identifiers, "plugin" for every plug-in window). Main thread only.
class Attachment {
public:
    // The first registered window whose objectName begins with "studio".
    static QWidget* studio();
    static void attach(QWidget& window);
    static void detach(QWidget& window);
    // Plug-in window: it follows; any other: its transient parent is the studio window.
    static bool isAttached(const QWidget& window);
    // 40 points above the studio window's centre; centred on its screen without one.
    static void center(QWidget& window);
    // Puts a 28-point row with the pin at the right end above the window's content (the
    // window's box layout gets it first); returns the pin.
    static class TitleAccessory* addPin(QWidget& window, const std::string& identifier, QWidget* extra = nullptr);
    static void remember(const std::string& identifier, bool detached);
    static bool listedAsDetached(const std::string& identifier);
    // Starts following the studio window's moves and state changes (once per studio).
    static void followStudio();

    // Where "detachedWindows" is kept and the timers of the full-screen re-show; set at launch.
    static void setPreferences(Preferences* preferences);
    static void setTimers(TimerService* timers);
    static constexpr std::chrono::milliseconds fullScreenReshow{150};

    // The windows hidden with a minimised studio, still live and open.
    static std::vector<QWidget*> hiddenWithStudio();
    // Forgets the studio being followed and every hidden window (tests).
    static void reset();
};

// The pin of a window: "pin.fill" in the accent colour while attached, "pin.slash" dimmed
// while detached, each with its explanation; an optional extra view sits to its left.
class TitleAccessory final : public QWidget {
    Q_OBJECT
public:
    TitleAccessory(QWidget& window, std::string identifier, QWidget* extra, QWidget* parent = nullptr);
    bool attached() const { return attached_; }
    QString symbol() const;
    const std::string& identifier() const { return identifier_; }
    QWidget* pinButton() const { return pin_; }
    // What a click on the pin does.
    void toggle();

    static const QString attachedText;
    static const QString detachedText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setAttached(bool attached);
    QPointer<QWidget> window_;
    std::string identifier_;
    QWidget* pin_;
    class Explained* explanation_;
    bool attached_ = true;
};

} // namespace quorl::studio
