#include "studio/ui/app/StudioApp.h"

#include "studio/ui/app/Brand.h"
#include "studio/ui/app/StudioStandins.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/window/StudioWindow.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QMainWindow>
#include <QPointer>

namespace quorl::studio {

std::unique_ptr<StudioApp> StudioApp::make(LaunchOptions options, StudioServices services, std::string& error) {
    TimerService& timers = services.timers;
    auto delegate = StudioAppDelegate::make(std::move(options), std::move(services), error);
    if (!delegate) return nullptr;
    std::unique_ptr<StudioApp> app(new StudioApp);
    app->delegate_ = std::move(delegate);
    app->timers_ = &timers;

    Session& session = app->delegate_->session();
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName("studio");
    window->setWindowTitle(QString::fromStdString(Brand::name()));
    window->resize(1440, 900);
    Session* sessionPointer = &session;
    window->setCentralWidget(new Themed([sessionPointer]() -> QWidget* { return new StudioWindow(*sessionPointer); }));
    StudioMenus::install(*window, session);
    WindowRegistry::add(window.get());
    app->window_ = std::move(window);
    return app;
}

StudioApp::~StudioApp() {
    // The window's views read the session: they go first.
    window_.reset();
    delegate_.reset();
}

void StudioApp::launch() {
    window_->show();
    QPointer<QMainWindow> window(window_.get());
    StudioAppDelegate* delegate = delegate_.get();
    QPointer<StudioAppDelegate> guard(delegate);
    timers_->post([guard, window] {
        if (guard) guard->applicationDidFinishLaunching(window.data());
    });
}

} // namespace quorl::studio
