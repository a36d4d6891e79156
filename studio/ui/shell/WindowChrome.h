#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorl::studio {

class Session;

// Follows the window its host widget sits in: the window's full-screen changes reach
// `fullScreenChanged` (once when it moves into a window, then at each change). The system
// keeps its own decorations here (a title band drawn by us needs a compositor and breaks the
// window manager's moves), so `placeTrafficLights` has nothing to place. Moving to another
// window leaves nothing behind on the first.
class WindowChromeView final : public QObject {
    Q_OBJECT
public:
    explicit WindowChromeView(QWidget& host);
    ~WindowChromeView() override;
    std::function<void(bool)> fullScreenChanged;
    QWidget* window() const { return window_; }
    void placeTrafficLights() {}
    // The window moved: watch the new one.
    void viewDidMoveToWindow();
    static constexpr int titleBandHeight = 52;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& host_;
    QPointer<QWidget> window_;
    bool lastFullScreen_ = false;
};

// The invisible view behind the top bar that keeps the window's title, represented file and
// edited mark in step with the session, and tells the session about full screen.
class WindowConfigurator final : public QWidget {
    Q_OBJECT
public:
    explicit WindowConfigurator(Session& session, QWidget* parent = nullptr);
    WindowChromeView& chrome() const { return *chrome_; }
    // Full screen as we ask for it: the session hears at once, then the window changes.
    void setFullScreen(bool on);

protected:
    bool event(QEvent* event) override;

private:
    void scheduleUpdate();
    void apply();
    Session& session_;
    WindowChromeView* chrome_;
    bool pending_ = false;
};

} // namespace quorl::studio
