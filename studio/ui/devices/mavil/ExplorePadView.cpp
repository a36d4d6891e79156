/*
 * Lets a point be dragged between four named corners and reports its place as fractions of the
 * view. Presses, moves and releases go through place(), which stores the position, extends the
 * trail and calls onMove; setPosition() only moves the dot and reports nothing, so an owner can
 * push a value back without starting a loop. pressed_ marks a running gesture and is cleared
 * before the final report, so a gesture ends just once.
 */
#include "studio/ui/devices/mavil/ExplorePadView.h"

#include "studio/ui/devices/mavil/MavilLook.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

void ExplorePadView::setPosition(QPointF position) {
    if (position == position_) return;
    position_ = position;
    update();
}

void ExplorePadView::setNames(std::vector<std::string> names) {
    if (names == names_) return;
    names_ = std::move(names);
    update();
}

void ExplorePadView::place(QPointF point, bool ended) {
    // Kept in view pixels, because abandon() has no pointer event to take a place from.
    last_ = point;
    position_ = mavil::place(point, QSizeF(size()));
    // The oldest point goes first, so the trail holds at most 28.
    if (trail_.size() >= trailLength) trail_.erase(trail_.begin());
    trail_.push_back(position_);
    if (onMove) onMove(position_, ended);
    update();
}

void ExplorePadView::abandon() {
    if (!pressed_) return;
    // Cleared before the report: an onMove handler that hides the view or takes its focus would
    // lead back here and end the gesture twice.
    pressed_ = false;
    place(last_, true);
}

void ExplorePadView::frameArrived() {
    // One breath takes about 126 frames, a full sine turn in steps of 0.05, while the halo's
    // radius swings between 17 and 23 units.
    breath_ += 0.05;
    update();
}

void ExplorePadView::paintBackdrop(QPainter& painter, QSizeF size) const {
    const double w = size.width(), h = size.height();
    painter.fillRect(QRectF(QPointF(0, 0), size), MavilLook::deepWell());
    painter.setPen(QPen(MavilLook::grid(), 1));
    for (double f : {0.25, 0.5, 0.75}) {
        painter.drawLine(QPointF(w * f, 0), QPointF(w * f, h));
        painter.drawLine(QPointF(0, h * f), QPointF(w, h * f));
    }
}

void ExplorePadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackdrop(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), z = zoom();
    painter.setPen(Qt::NoPen);
    const std::size_t n = trail_.size();
    for (std::size_t i = 0; i < n; ++i) {
        QColor ink = MavilLook::accent();
        // Older points are fainter and smaller: with 28 of them the alpha runs from 0.08 to about
        // 0.47 and the radius from 2 to 7.4 units.
        ink.setAlphaF(float(0.08 + 0.4 * double(i) / double(std::max<std::size_t>(n, 1))));
        painter.setBrush(ink);
        const double radius = z * (2 + 0.2 * double(i));
        painter.drawEllipse(QPointF(trail_[i].x() * w, trail_[i].y() * h), radius, radius);
    }
    const QPointF c(position_.x() * w, position_.y() * h);
    QColor halo = MavilLook::accent();
    halo.setAlphaF(0.3f);
    painter.setBrush(halo);
    const double haloRadius = z * (20 + 3 * std::sin(breath_));
    painter.drawEllipse(c, haloRadius, haloRadius);
    painter.setBrush(MavilLook::accent());
    painter.setPen(QPen(MavilLook::ground(), 2 * z));
    painter.drawEllipse(c, 8 * z, 8 * z);
    const auto& style = attributes(10 * z, QFont::Normal, true, MavilLook::text());
    // The order is top left, top right, bottom left, bottom right; a list that is too short leaves
    // the remaining corners blank.
    auto name = [&](std::size_t i) { return i < names_.size() ? QString::fromStdString(names_[i]) : QString(); };
    drawText(painter, QPointF(7 * z, 7 * z), name(0), style);
    drawText(painter, QPointF(w - 7 * z - textWidth(name(1), style), 7 * z), name(1), style);
    drawText(painter, QPointF(7 * z, h - 18 * z), name(2), style);
    drawText(painter, QPointF(w - 7 * z - textWidth(name(3), style), h - 18 * z), name(3), style);
    speak(label());
}

void ExplorePadView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    place(event->position(), false);
}

// Qt delivers the second press of a quick pair as a double click; it has to start a gesture too,
// or the drag after it would be ignored.
void ExplorePadView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ExplorePadView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    place(event->position(), false);
}

void ExplorePadView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    place(event->position(), true);
}

void ExplorePadView::hideEvent(QHideEvent* event) {
    abandon();
    MavilLiveView::hideEvent(event);
}

void ExplorePadView::focusOutEvent(QFocusEvent* event) {
    abandon();
    MavilLiveView::focusOutEvent(event);
}

bool ExplorePadView::event(QEvent* event) {
    // After a normal release pressed_ is already false, so an ungrab that follows it adds no
    // second end.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) abandon();
    return MavilLiveView::event(event);
}

} // namespace quorl::studio
