#pragma once

#include "studio/ui/app/StudioAppDelegate.h"

#include <QApplication>

#include <memory>
#include <string>

class QMainWindow;

namespace quorl::studio {

// Our application object. A key press that no handler accepted is handed to the window's
// unused-key catcher once its delivery is over, and makes no sound.
class QuorlApplication final : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    int keyDepth_ = 0;
};

// The application: its one delegate and the studio window, a 1440 × 900 main window named
// "studio" over the delegate's session.
class StudioApp {
public:
    // Null, with the reason in `error`, when no first engine can be made.
    static std::unique_ptr<StudioApp> make(LaunchOptions options, StudioServices services, std::string& error);
    ~StudioApp();

    StudioAppDelegate& delegate() const { return *delegate_; }
    QMainWindow& window() const { return *window_; }
    // Shows the studio window and hands launch finishing to the main queue.
    void launch();

private:
    StudioApp() = default;
    std::unique_ptr<StudioAppDelegate> delegate_;
    std::unique_ptr<QMainWindow> window_;
    TimerService* timers_ = nullptr;
};

} // namespace quorl::studio
