#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace quorl::studio {

// A transparent strip for dragging an edge, with the resize cursor of its axis over its whole
// bounds. A press gives `began` with 0, each move `changed`, the release (or a lost grab)
// `ended`, with the distance from the press: downwards positive on the vertical axis,
// rightwards positive on the horizontal one. Main thread only.
class ResizeHandle final : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };
    enum class Phase { began, changed, ended };
    using OnDrag = std::function<void(double, Phase)>;

    ResizeHandle(Axis axis, QString help, OnDrag onDrag, QWidget* parent = nullptr)
        : QWidget(parent), axis(axis), onDrag(std::move(onDrag)) {
        setCursor(axis == Axis::vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
        if (!help.isEmpty()) setToolTip(help);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    const Axis axis;
    const OnDrag onDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        origin_ = event->globalPosition();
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
    QPointF origin_;
    double last_ = 0;
    bool pressed_ = false;
};

} // namespace quorl::studio
