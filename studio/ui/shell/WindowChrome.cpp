/*
 * Links a widget to the window around it in both directions. An event filter finds that window,
 * follows it when the widget is reparented, and reports full-screen changes to the session; the
 * session's signals in turn queue one refresh of the window's title, file path and modified mark.
 */
#include "studio/ui/shell/WindowChrome.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QEvent>
#include <QFileInfo>

#include "studio/model/session/Session.h"
#include "studio/ui/shell/WindowRules.h"

namespace quorl::studio {

WindowChromeView::WindowChromeView(QWidget& host) : QObject(&host), host_(host) {
    host.installEventFilter(this);
    viewDidMoveToWindow();
}

WindowChromeView::~WindowChromeView() {
    if (window_) window_->removeEventFilter(this);
}

void WindowChromeView::viewDidMoveToWindow() {
    QWidget* now = host_.window();
    // Show events come again and again for the same window; leaving here avoids repeating the
    // report for it.
    if (now == window_.data()) return;
    if (window_) window_->removeEventFilter(this);
    window_ = now;
    // A host that is its own window is not followed: window_ goes back to null.
    if (!window_ || window_ == &host_) {
        window_ = nullptr;
        return;
    }
    window_->installEventFilter(this);
    lastFullScreen_ = window_->isFullScreen();
    if (fullScreenChanged) fullScreenChanged(lastFullScreen_);
    placeTrafficLights();
}

bool WindowChromeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &host_ && event->type() == QEvent::ParentChange) viewDidMoveToWindow();
    else if (watched == &host_ && event->type() == QEvent::Show) viewDidMoveToWindow();
    else if (watched == window_.data() && event->type() == QEvent::WindowStateChange) {
        const bool full = window_->isFullScreen();
        // This event also comes for minimising and maximising; comparing with the last state lets
        // only full-screen changes through.
        if (full != lastFullScreen_) {
            lastFullScreen_ = full;
            if (fullScreenChanged) fullScreenChanged(full);
        }
        if (!full) placeTrafficLights();
    }
    return QObject::eventFilter(watched, event);
}

WindowConfigurator::WindowConfigurator(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("windowConfigurator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    // The view looks for its window while being constructed, before the callback below can be set,
    // which is why it tests the callback before calling it.
    chrome_ = new WindowChromeView(*this);
    Session* s = &session;
    chrome_->fullScreenChanged = [s](bool on) { s->setIsFullScreen(on); };
    for (auto signal : {&Session::documentURLChanged, &Session::historyChanged, &Session::historyHeadChanged,
                        &Session::checkpointsChanged, &Session::recoveredNameChanged, &Session::stateChanged,
                        &Session::savedChanged})
        connect(&session, signal, this, &WindowConfigurator::scheduleUpdate);
    scheduleUpdate();
}

void WindowConfigurator::setFullScreen(bool on) {
    session_.setIsFullScreen(on);
    if (QWidget* w = chrome_->window()) {
        if (on) w->showFullScreen();
        else w->showNormal();
    }
}

bool WindowConfigurator::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) scheduleUpdate();
    return QWidget::event(event);
}

void WindowConfigurator::scheduleUpdate() {
    // Several signals in one turn of the event loop, such as savedChanged and stateChanged, lead
    // to a single apply, which runs after them and reads the settled state.
    if (pending_) return;
    pending_ = true;
    QPointer<WindowConfigurator> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard) guard->apply();
        },
        Qt::QueuedConnection);
}

void WindowConfigurator::apply() {
    // Cleared before the early return, or one call without a window would block every later
    // update.
    pending_ = false;
    QWidget* w = window();
    if (w == nullptr || w == this) return;
    w->setWindowTitle(QString::fromStdString(studio::windowTitle(boundedText(session_.displayName()).toStdString())));
    const auto& url = session_.documentURL();
    // A project with no URL clears the path, so the previous project's does not stay on the
    // window.
    w->setWindowFilePath(url ? QString::fromStdString(*url) : QString());
    w->setWindowModified(session_.isDirty());
}

} // namespace quorl::studio
