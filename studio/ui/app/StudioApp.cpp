/*
 * Builds the studio around its delegate and watches key presses for ones that nobody took. `make`
 * creates the delegate first, because it owns the session that the window, menus and command
 * palette are built on. `launch` then shows the window and posts the rest of the start to the
 * timer service, so that part runs from the event loop.
 */
#include "studio/ui/app/StudioApp.h"
#include "studio/ui/app/TesterSupport.h"

#include "studio/ui/support/Brand.h"
#include "studio/ui/commands/CommandPalette.h"
#include "studio/ui/commands/StudioMenus.h"
#include "studio/ui/keys/KeyRouter.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/shell/StudioWindow.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>

namespace quorl::studio {

bool QuorlApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QApplication::notify(receiver, event);
    // A key travels from the window to its focus widget and up through the parents: only the
    // outermost delivery knows whether anyone took it.
    const bool outermost = keyDepth_++ == 0;
    const bool result = QApplication::notify(receiver, event);
    // Lowered before the catcher runs, so a key press delivered from there counts as outermost
    // again.
    --keyDepth_;
    if (outermost && !event->isAccepted()) UnusedKeys::unaccepted(receiver, static_cast<const QKeyEvent&>(*event));
    return result;
}

std::unique_ptr<StudioApp> StudioApp::make(LaunchOptions options, StudioServices services, std::string& error) {
    // Bound before `services` is moved into the delegate, because `launch` posts on the same timer
    // service.
    TimerService& timers = services.timers;
    auto delegate = StudioAppDelegate::make(std::move(options), std::move(services), error);
    // Leaves before any window exists; the delegate has already filled `error`.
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
    MenuHooks hooks = StudioMenus::defaultHooks(session);
    hooks.reportProblem = [] { TesterSupport::reportProblem(); };
    hooks.checkForUpdates = [] { TesterSupport::checkForUpdates(true); };
    StudioMenus::install(*window, session, session.preferences(), hooks);
    installCommandPaletteHost(*window, session, session.preferences());
    // Must happen before `launch`: the delegate's launch steps go through the registry to lower
    // windows, install key catchers and find the studio.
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
    // Either object may be gone when this runs. Without the delegate nothing happens; without the
    // window the delegate gets null, which it checks before raising it.
    timers_->post([guard, window] {
        if (guard) guard->applicationDidFinishLaunching(window.data());
    });
}

} // namespace quorl::studio
