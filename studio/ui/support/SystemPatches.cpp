/*
 * Drops repeated cursor sets through one decision shared by the whole process. Views call set(),
 * which asks that decision; a change of application state or the pointer leaving a window resets
 * it, so the next set goes through. Until install() has created the decision, set() forwards every
 * cursor.
 */
#include "studio/ui/support/SystemPatches.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace quorl::studio {

namespace {

std::unique_ptr<CursorDecision>& decision() {
    static std::unique_ptr<CursorDecision> shared;
    return shared;
}

// Resets the decision when the pointer leaves a window of ours: the next set may land on
// whatever another program left behind.
class LeaveWatcher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Leave && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            CursorDeduplication::reset();
        // False lets the event travel on to its widget.
        return false;
    }
};

} // namespace

void CursorDeduplication::install() {
    if (installed) return;
    if (std::getenv("QUORL_CURSOR_EVERY_SET") != nullptr) return;
    installed = true;
    decision() = std::make_unique<CursorDecision>([] { return std::chrono::steady_clock::now(); });
    // The application object must exist by now, or neither reset hook is connected.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState) { reset(); });
        app->installEventFilter(new LeaveWatcher(app));
    }
}

CursorDecision::Identity CursorDeduplication::identity(const QCursor& cursor) {
    const auto shape = cursor.shape();
    return {static_cast<int>(shape),
            shape == Qt::BitmapCursor ? static_cast<std::int64_t>(cursor.pixmap().cacheKey()) : 0};
}

bool CursorDeduplication::set(QWidget& widget, const QCursor& cursor) {
    // An arrow set at 0 s is dropped at 2 s if the widget still has it, but passes at 3 s: a drop
    // does not restart the period.
    if (decision() && !decision()->shouldSet(identity(cursor), identity(widget.cursor()))) return false;
    widget.setCursor(cursor);
    return true;
}

void CursorDeduplication::reset() {
    if (decision()) decision()->reset();
}

} // namespace quorl::studio
