#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace quorl::studio {

// A transparent strip for dragging an edge, with the resize cursor of its axis over its whole
// bounds and its help as tooltip. A press gives `began` with 0, each move `changed`, the release
// (or a lost grab) `ended`, with the distance from the press: downwards positive on the vertical
// axis, rightwards positive on the horizontal one. Every press gives exactly one `began` and one
// `ended`. The widget is its own handle view: tools that drive handles find them with
// `findChildren<ResizeHandle::HandleView*>()` and call `onDrag` directly. Main thread only.
class ResizeHandle final : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };
    enum class Phase { began, changed, ended };
    using OnDrag = std::function<void(double, Phase)>;
    using HandleView = ResizeHandle;

    ResizeHandle(Axis axis, QString help, OnDrag onDrag, QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        rebuild(axis, std::move(help), std::move(onDrag));
    }
    Axis axis = Axis::vertical;
    QString help; // empty: no tooltip
    OnDrag onDrag;

    // A rebuild by its owner: the axis and handler are replaced; the tooltip and the cursor
    // change only where they differ.
    void rebuild(Axis nextAxis, QString nextHelp, OnDrag nextOnDrag) {
        const bool axisChanged = nextAxis != axis || !testAttribute(Qt::WA_SetCursor);
        axis = nextAxis;
        onDrag = std::move(nextOnDrag);
        if (nextHelp != help || toolTip() != nextHelp) {
            help = std::move(nextHelp);
            setToolTip(help);
        }
        if (axisChanged) setCursor(axis == Axis::vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }

    // The press point of the current or last gesture, in window coordinates.
    QPointF origin() const { return windowOrigin_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // A release that never arrived still closes the gesture before the next one begins.
        if (pressed_ && onDrag) onDrag(last_, Phase::ended);
        origin_ = event->globalPosition();
        windowOrigin_ = event->scenePosition();
        pressed_ = true;
        last_ = 0;
        if (onDrag) onDrag(0, Phase::began);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_) return;
        last_ = distance(event->globalPosition());
        if (onDrag) onDrag(last_, Phase::changed);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!pressed_ || event->button() != Qt::LeftButton) return;
        pressed_ = false;
        if (onDrag) onDrag(distance(event->globalPosition()), Phase::ended);
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UngrabMouse && pressed_) {
            pressed_ = false;
            if (onDrag) onDrag(last_, Phase::ended);
        }
        return QWidget::event(event);
    }

private:
    double distance(QPointF now) const {
        return axis == Axis::vertical ? now.y() - origin_.y() : now.x() - origin_.x();
    }
    QPointF origin_, windowOrigin_;
    double last_ = 0;
    bool pressed_ = false;
};

} // namespace quorl::studio
