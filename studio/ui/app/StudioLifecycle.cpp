// The delegate's answers after launch: activation, documents from the desktop, quitting and
// closing the studio window.

#include "studio/ui/app/StudioAppDelegate.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/app/Activation.h"
#include "studio/model/api/APIServer.h"
#include "studio/ui/support/StudioViews.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/support/SecondaryWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSessionManager>
#include <QWidget>

#include <unistd.h>

#include <filesystem>

namespace quorl::studio {

// Turns every way of asking to end the application into the delegate's question: a bare
// quit (the Quit event), Ctrl+Q that no menu took, and the studio window's close button
// (whose close event is always refused).
class QuitGate final : public QObject {
public:
    QuitGate(StudioAppDelegate& delegate) : QObject(&delegate), delegate_(delegate) {}
    QPointer<QWidget> studio;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Quit:
            if (watched != QCoreApplication::instance()) return false;
            event->ignore();
            later([](StudioAppDelegate& d) { d.requestQuit(); });
            return true;
        case QEvent::Close:
            if (studio.isNull() || watched != studio.data()) return false;
            event->ignore();
            later([](StudioAppDelegate& d) { d.studioCloseRequested(); });
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Q || key->isAutoRepeat() ||
                (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier || !watched->isWidgetType())
                return false;
            later([](StudioAppDelegate& d) { d.requestQuit(); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Questions are asked from the main loop, never inside the event that asked.
    void later(void (*work)(StudioAppDelegate&)) {
        QPointer<StudioAppDelegate> guard(&delegate_);
        delegate_.session().timers().post([guard, work] {
            if (guard) work(*guard);
        });
    }
    StudioAppDelegate& delegate_;
};

void StudioAppDelegate::setActivationSource(std::unique_ptr<ActivationSource> source) { activation_ = std::move(source); }

void StudioAppDelegate::observeActivation() {
    if (!activation_) activation_ = systemActivationSource();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (quitGate_ == nullptr) {
        quitGate_ = new QuitGate(*this);
        QCoreApplication::instance()->installEventFilter(quitGate_);
        // Logging out asks the same question as quitting; a refusal keeps the desktop session.
        if (app != nullptr)
            connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
                if (!manager.allowsInteraction()) {
                    // Nobody can be asked: unsaved work is worth more than a quick logout.
                    if (session_->isDirty()) manager.cancel();
                    else requestQuit(); // nothing to ask about
                    return;
                }
                const bool going = requestQuit();
                manager.release();
                if (!going) manager.cancel();
            });
    }
    quitGate_->studio = WindowRegistry::firstWithPrefix("studio");
    QObject::disconnect(activationObserver_);
    if (app != nullptr)
        activationObserver_ = connect(app, &QGuiApplication::applicationStateChanged, this,
                                      &StudioAppDelegate::applicationStateChanged);
}

void StudioAppDelegate::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        applicationDidBecomeActive();
        return;
    }
    // Clicking into an out-of-process plug-in editor is still working in the studio.
    bool ours = false;
    if (const auto pid = activation_ ? activation_->activeProcess() : std::nullopt) {
        const auto& hostPIDs = PluginPanel::hostPIDs(); // the session's engine's host programs
        ours = *pid == static_cast<int>(::getpid()) || (hostPIDs && hostPIDs().contains(*pid));
    }
    setApplicationActive(ours);
}

void StudioAppDelegate::applicationDidBecomeActive() { setApplicationActive(true); }

namespace {

// The in-application plug-in panels hidden while another application is active. A panel that
// is closed or destroyed meanwhile (its device removed) stays away.
class HiddenPanels final : public QObject {
public:
    void setShown(bool shown) {
        if (!shown) {
            for (QWidget* w : WindowRegistry::windows())
                if (isPluginPanel(*w) && w->isVisible()) {
                    panels_.emplace_back(w);
                    w->installEventFilter(this);
                    w->hide();
                }
            return;
        }
        auto panels = std::move(panels_);
        panels_.clear();
        for (const auto& w : panels)
            if (!w.isNull()) {
                w->removeEventFilter(this);
                w->show();
            }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) std::erase_if(panels_, [watched](const QPointer<QWidget>& w) { return w.isNull() || w == watched; });
        return false;
    }

private:
    std::vector<QPointer<QWidget>> panels_;
};

HiddenPanels& hiddenPanels() {
    static HiddenPanels* panels = new HiddenPanels; // for the life of the process
    return *panels;
}

} // namespace

void StudioAppDelegate::setApplicationActive(bool active) {
    session_->setApplicationActive(active);
    session_->plugins().setLocalWindowsShown(active);
    hiddenPanels().setShown(active);
    SecondaryWindows::shared().setShown(active);
}

bool StudioAppDelegate::requestQuit() {
    if (!session_->confirmDiscardingChanges(localized("quit"))) return false;
    api_->stop();
    session_->clearRecovery();
    note("quit");
    if (services_.quit) services_.quit(0);
    else QCoreApplication::exit(0);
    return true;
}

void StudioAppDelegate::studioCloseRequested() {
    if (session_->isBlank()) {
        requestQuit();
        return;
    }
    if (!session_->confirmDiscardingChanges(localized("close it"))) return;
    if (const auto failed = session_->startNewProject()) {
        // The document stays open: it is what the user still has.
        const std::string reason = failed->empty() ? localized("the engine could not start") : *failed;
        session_->show(localized("Couldn't start a new project: ") + reason, Notice::Tone::warning);
        return;
    }
    note("closedProject");
    QWidget* studio = WindowRegistry::firstWithPrefix("studio");
    for (QWidget* w : WindowRegistry::windows())
        if (w != studio && w->isVisible() && !isPluginPanel(*w)) w->close();
}

void StudioAppDelegate::openDocuments(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        std::string name = path;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        // Exactly ".quorl": another case is a media file like any other.
        if (std::filesystem::path(name).extension() == ".quorl") {
            session_->open(name, false, nullptr);
            return;
        }
    }
    session_->importAudio(paths, std::nullopt, session_->transportClock().position());
}

} // namespace quorl::studio
