#pragma once

#include "studio/ui/controls/support/ClickCounter.h"
#include "studio/ui/controls/support/Modifiers.h"

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorl::studio {

class PointerLock;

// An invisible drag area laid over the part of a control that takes the drag. One press, drag
// and release become `began`, `changed` … and `ended`, each with the travel since the press in
// points (width to the right, height upwards) and the modifier keys of the event; the second
// and later presses of a multiple click call `onDoubleClick` instead of starting a drag.
struct DragSurface {
    enum class Phase { began, changed, ended };
    using DragHandler = std::function<void(Phase, QSizeF travel, Modifiers modifiers)>;

    DragHandler onDrag;
    std::function<void()> onDoubleClick;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool locksPointer = true;

    class SurfaceView;
};

// The widget that does the work: a transparent child of the control, given the frame of the
// part that takes the drag. Handlers are replaced on every `configure`, so a drag in progress
// always calls the newest ones.
class DragSurface::SurfaceView final : public QWidget {
public:
    explicit SurfaceView(QWidget* parent);
    ~SurfaceView() override;

    // Copies the handlers and the lock flag every time; sets the cursor only when its shape
    // changes.
    void configure(const DragSurface& surface);
    // The lock used by this view; the platform's unless a test gives another.
    void setPointerLock(std::shared_ptr<PointerLock> lock);

    std::optional<QPointF> origin; // the tracked press, window coordinates
    bool dragging = false;
    bool locked = false;
    QSizeF travel;
    bool locksPointer = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QMouseEvent* event);
    void lockPointer(QPointF global);
    void releasePointer();

    DragSurface::DragHandler onDrag_;
    std::function<void()> onDoubleClick_;
    Qt::CursorShape cursor_ = Qt::ArrowCursor;
    ClickCounter clicks_;
    std::shared_ptr<PointerLock> lock_;
    QPoint anchor_;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection appState_;
};

} // namespace quorl::studio
