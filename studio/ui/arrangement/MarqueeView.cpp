/*
 * Shows a selection rectangle as a translucent fill with a thin outline, on a widget that lets the
 * mouse through. Setting a new rectangle only schedules repaints; painting reads the stored one.
 */
#include "studio/ui/arrangement/MarqueeView.h"

#include <QPainter>
#include <QPen>

#include "studio/ui/controls/support/BandedFill.h"

namespace quorl::studio {

MarqueeView::MarqueeView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MarqueeView::setMarqueeRect(std::optional<QRectF> rect) {
    if (rect == rect_) return;
    // The old area is repainted as well, or its outline would stay behind.
    if (rect_) update(rect_->adjusted(-2.0, -2.0, 2.0, 2.0).toAlignedRect());
    if (rect) update(rect->adjusted(-2.0, -2.0, 2.0, 2.0).toAlignedRect());
    rect_ = rect;
}

void MarqueeView::paintEvent(QPaintEvent*) {
    if (!rect_) return;
    const QRectF shown = rect_->normalized().intersected(QRectF(QWidget::rect()));
    if (shown.isEmpty()) return;
    QColor accent = palette().color(QPalette::Highlight);
    QPainter painter(this);
    QColor fill = accent;
    fill.setAlphaF(0.1f);
    fillBanded(painter, shown, fill);
    QColor line = accent;
    line.setAlphaF(0.7f);
    painter.setPen(QPen(line, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset keeps the one-point line wholly inside the shown area, so it isn't cut
    // at the widget's edges.
    painter.drawRect(shown.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace quorl::studio
