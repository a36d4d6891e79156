/*
 * Turns the mouse events of a transparent widget into drag phases and double-click calls, holding
 * the pointer in place where the surface asks for it and the platform can warp. A left press only
 * records its position; the first move of at least one point in total starts the drag and may take
 * the lock. Release, hiding, a lost grab and the pointer leaving the window all go through
 * releasePointer, which does nothing when no lock is held.
 */
#include "studio/ui/controls/drag/DragSurface.h"

#include "studio/ui/controls/drag/PointerLock.h"
#include "studio/ui/controls/support/TestFlag.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

namespace quorl::studio {

DragSurface::SurfaceView::SurfaceView(QWidget* parent) : QWidget(parent), lock_(PointerLock::platform()) {
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(cursor_);
}

DragSurface::SurfaceView::~SurfaceView() {
    // A control that goes mid-drag must not leave the pointer hidden.
    releasePointer();
}

void DragSurface::SurfaceView::configure(const DragSurface& surface) {
    locksPointer = surface.locksPointer;
    onDrag_ = surface.onDrag;
    onDoubleClick_ = surface.onDoubleClick;
    if (surface.cursor != cursor_) {
        cursor_ = surface.cursor;
        setCursor(cursor_);
    }
}

void DragSurface::SurfaceView::setPointerLock(std::shared_ptr<PointerLock> lock) {
    // The old lock must undo its own hiding before it is replaced, since releasePointer calls show
    // on whichever lock is set.
    releasePointer();
    lock_ = std::move(lock);
}

void DragSurface::SurfaceView::press(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const int count = clicks_.press(*event);
    if (clicks_.repeated()) return; // the press we already handled, delivered again as a double-click
    if (count < 2) {
        origin = event->scenePosition();
        dragging = false;
        travel = QSizeF();
        return;
    }
    // Without an origin, moves made while this press is held are ignored.
    origin.reset();
    if (onDoubleClick_) onDoubleClick_();
}

void DragSurface::SurfaceView::mousePressEvent(QMouseEvent* event) { press(event); }
void DragSurface::SurfaceView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void DragSurface::SurfaceView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!origin) return;
    const Modifiers modifiers = Modifiers::fromQt(event->modifiers());
    if (locked) {
        const QPointF moved = event->globalPosition() - QPointF(anchor_);
        if (moved.isNull()) return; // the echo of putting the pointer back
        // Screen y grows downwards, so it is subtracted to make upwards positive. With the anchor
        // at (500, 300), an event at (503, 296) adds 3 to the width and 4 to the height; the warp
        // then makes the next step count from the anchor again.
        travel = QSizeF(travel.width() + moved.x(), travel.height() - moved.y());
        lock_->warp(anchor_);
    } else {
        const QPointF moved = event->scenePosition() - *origin;
        travel = QSizeF(moved.x(), -moved.y());
    }
    if (!dragging) {
        // Travel still counts from the press here, so 0.4 across and 0.5 up is dropped as 0.9, yet
        // a slow movement adds up to a start.
        if (std::abs(travel.width()) + std::abs(travel.height()) < 1) return;
        dragging = true;
        if (locksPointer && !locked && !controlsRunningTests() && lock_ && lock_->canWarp())
            lockPointer(event->globalPosition());
        if (onDrag_) onDrag_(DragSurface::Phase::began, QSizeF(), modifiers);
    }
    if (onDrag_) onDrag_(DragSurface::Phase::changed, travel, modifiers);
}

void DragSurface::SurfaceView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const bool wasDragging = dragging;
    origin.reset();
    dragging = false;
    travel = QSizeF();
    if (wasDragging && onDrag_) onDrag_(DragSurface::Phase::ended, QSizeF(), Modifiers::fromQt(event->modifiers()));
    releasePointer();
}

void DragSurface::SurfaceView::hideEvent(QHideEvent* event) {
    releasePointer();
    QWidget::hideEvent(event);
}

bool DragSurface::SurfaceView::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse) releasePointer();
    return QWidget::event(event);
}

bool DragSurface::SurfaceView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::Leave || event->type() == QEvent::WindowDeactivate))
        releasePointer();
    return false;
}

void DragSurface::SurfaceView::lockPointer(QPointF global) {
    locked = true;
    anchor_ = global.toPoint();
    lock_->hide();
    // The override cursor is the whole program's: any way the release can be lost gives the
    // pointer back too.
    watchedWindow_ = window();
    if (watchedWindow_ != nullptr) watchedWindow_->installEventFilter(this);
    appState_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) releasePointer();
    });
}

void DragSurface::SurfaceView::releasePointer() {
    if (!locked) return;
    // Cleared first, so a nested call returns at once and each hide is matched by one show.
    locked = false;
    if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = nullptr;
    disconnect(appState_);
    lock_->show();
}

} // namespace quorl::studio
