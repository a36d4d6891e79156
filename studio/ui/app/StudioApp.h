#pragma once

#include "studio/ui/app/StudioAppDelegate.h"

#include <QApplication>

#include <memory>
#include <string>

class QMainWindow;

namespace quorl::studio {

// Our application object.
class QuorlApplication final : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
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
