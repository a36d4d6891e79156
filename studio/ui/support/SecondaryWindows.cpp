/*
 * Makes, shows, hides and closes the secondary windows, one per kind and for one session at a
 * time. `show` reuses the window in `windows_` or has `make` build it around the content from the
 * kind's maker, then attaches or detaches it and brings it forward. Closing leaves the widget in
 * place, except that `make` installs observers giving two kinds extra work on closing. When the
 * session changes or dies, all windows are deleted with it. `setShown` keeps in
 * `hiddenWhileInactive_` what it has to bring back.
 */
#include "studio/ui/support/SecondaryWindows.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/model/session/Session.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/support/WindowRegistry.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/support/Attachment.h"
#include "studio/ui/support/WindowCloseObserver.h"

namespace quorl::studio {

namespace {
constexpr int pinRowHeight = 28;
constexpr char contentName[] = "windowContent";
QString q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

std::string SecondaryWindows::rawValue(Kind kind) {
    switch (kind) {
    case Kind::history: return "history";
    case Kind::settings: return "settings";
    case Kind::exportWindow: return "export";
    case Kind::songInfo: return "songInfo";
    case Kind::about: return "about";
    case Kind::acknowledgements: return "acknowledgements";
    }
    return {};
}

std::optional<SecondaryWindows::Kind> SecondaryWindows::kind(std::string_view raw) {
    // Searching through `rawValue` keeps both directions in step: a new kind needs its text there
    // and an entry in `kinds`.
    for (Kind k : kinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// The title is localized on each call, but a window keeps the one it got when it was made.
SecondaryWindows::Look SecondaryWindows::look(Kind kind) {
    switch (kind) {
    case Kind::history: return {q(localized("History")), {720, 760}, true, 4};
    case Kind::settings: return {q(localized("Settings")), {660, 520}, true, 5};
    case Kind::exportWindow: return {q(localized("Export")), {480, 420}, false, 6};
    case Kind::songInfo: return {q(localized("Song Info")), {560, 660}, true, 7};
    case Kind::about: return {q(localized("About ") + Brand::name()), {340, 400}, false, 5};
    case Kind::acknowledgements: return {q(localized("Acknowledgements")), {620, 560}, true, 4};
    }
    return {};
}

SecondaryWindows& SecondaryWindows::shared() {
    static SecondaryWindows* windows = new SecondaryWindows; // for the life of the process
    return *windows;
}

void SecondaryWindows::setMaker(Kind kind, Maker maker) { makers_[kind] = std::move(maker); }

QWidget* SecondaryWindows::window(Kind kind) const {
    const auto found = windows_.find(kind);
    // The stored QPointer turns null when its window is deleted, so a leftover entry reads as no
    // window and `show` makes a new one.
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* SecondaryWindows::content(QWidget& window) {
    // Limited to direct children, so a widget deeper in the content that bears the same name is
    // not taken for it.
    return window.findChild<QWidget*>(QLatin1String(contentName), Qt::FindDirectChildrenOnly);
}

void SecondaryWindows::forgetSession() {
    // The views hold the session: a window outliving it would reach a dead object.
    auto windows = std::move(windows_);
    // Emptied before the first delete, so code that runs while a window is destroyed finds no
    // entry for it. The explicit clear is needed because a moved-from map is not guaranteed to be
    // empty.
    windows_.clear();
    hiddenWhileInactive_.clear();
    for (auto& [kind, window] : windows) delete window.data();
}

QWidget* SecondaryWindows::make(Kind kind, Session& session) {
    if (session_ != &session) {
        forgetSession();
        session_ = &session;
        // Only the session the windows are for: an older one going leaves them alone.
        connect(&session, &QObject::destroyed, this, [this] {
            // Qt clears QPointers before it emits `destroyed`, so null here means the current
            // session has gone; if another has taken its place, the pointer is set and the windows
            // stay.
            if (session_.isNull()) forgetSession();
        });
    }
    const Look l = look(kind);
    QPointer<Session> weakSession(&session);
    Session* s = &session;
    const auto found = makers_.find(kind);
    // The maker is copied, so a later `setMaker` affects only windows made after it.
    const Maker maker = found == makers_.end() ? Maker{} : found->second;
    Themed::Factory factory = [maker, s]() -> QWidget* { return maker ? maker(*s) : new QWidget; };

    // CustomizeWindowHint drops the default title bar controls, so each one wanted is named;
    // windows of fixed size get no minimize or maximize button.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (l.resizable) flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    auto* window = new QWidget(nullptr, flags);
    window->setObjectName(q(rawValue(kind)));
    window->setWindowTitle(l.title);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The theme's look, read once now.
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, paletteColor(ThemeStore::shared().palette().surface));
    window->setPalette(palette);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* themed = new Themed(factory, window);
    themed->setObjectName(QLatin1String(contentName));
    column->addWidget(themed, 1);
    Attachment::addPin(*window, rawValue(kind));

    QSize size = l.size;
    // The export window follows its content's size hint; the size from `look` serves only when
    // there is no content or no valid hint.
    if (kind == Kind::exportWindow && themed->content() != nullptr && themed->content()->sizeHint().isValid())
        size = themed->content()->sizeHint();
    // The pin row comes on top of the content's size: history's 720 by 760 becomes 720 by 788.
    const QSize whole(size.width(), size.height() + pinRowHeight);
    if (l.resizable) window->resize(whole);
    else window->setFixedSize(whole);
    WindowLevels::setLevel(*window, l.level);

    if (kind == Kind::exportWindow)
        WindowCloseObserver::install(*window, [weakSession] {
            if (weakSession) weakSession->setShowsExport(false);
        });
    else if (kind == Kind::songInfo)
        WindowCloseObserver::install(*window, [this, window] {
            // The entry goes at once because `deleteLater` leaves the widget alive until the event
            // loop gets to it, and a `show` before then would raise the dying window. The
            // comparison spares a newer window stored under the same kind.
            const auto found = windows_.find(Kind::songInfo);
            if (found != windows_.end() && found->second == window) windows_.erase(found);
            std::erase(hiddenWhileInactive_, Kind::songInfo);
            window->deleteLater();
        });
    Attachment::center(*window);
    windows_[kind] = window;
    WindowRegistry::add(window);
    return window;
}

void SecondaryWindows::show(Kind kind, Session& session) {
    QWidget* w = window(kind);
    // For another session `make` deletes the windows of every kind, including the one `w` points
    // to, so `w` must take its result.
    if (w == nullptr || session_ != &session) w = make(kind, session);
    if (Attachment::listedAsDetached(rawValue(kind))) Attachment::detach(*w);
    else Attachment::attach(*w);
    w->show();
    // The general reordering goes first; the requested window is raised and activated after it.
    WindowLevels::raiseInOrder();
    w->raise();
    w->activateWindow();
}

void SecondaryWindows::close(Kind kind) {
    // Done before the early return, so the kind is forgotten even when its window no longer
    // exists.
    std::erase(hiddenWhileInactive_, kind);
    QWidget* w = window(kind);
    // Closing the export window clears the flag that asks to close it: once is enough.
    if (w == nullptr || closing_.contains(kind)) return;
    closing_.insert(kind);
    w->close();
    closing_.erase(kind);
}

void SecondaryWindows::closeAll() {
    for (Kind k : kinds) close(k);
}

void SecondaryWindows::setShown(bool shown) {
    if (!shown) {
        for (Kind k : kinds) {
            QWidget* w = window(k);
            // Only visible windows are noted: a second call with false adds no duplicates, and a
            // window the user had closed is not brought back.
            if (w == nullptr || !w->isVisible()) continue;
            hiddenWhileInactive_.push_back(k);
            w->hide();
        }
        return;
    }
    // The list is taken over before any window is shown, so changes made to the member meanwhile
    // do not disturb the loop.
    auto hidden = std::move(hiddenWhileInactive_);
    hiddenWhileInactive_.clear();
    for (Kind k : hidden) {
        QWidget* w = window(k);
        // The window may have been deleted since it was hidden, for example with its session.
        if (w == nullptr) continue;
        if (!Attachment::listedAsDetached(rawValue(k))) Attachment::attach(*w);
        // The attribute holds for this one call and is then put back, so a later `show` can
        // activate the window as usual.
        const bool quiet = w->testAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
    WindowLevels::raiseInOrder();
}

} // namespace quorl::studio
