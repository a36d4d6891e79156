/*
 * Paints the playhead from a cached pixmap: refresh() builds the path for the current height,
 * drawPicture() fills it into the pixmap, and paintEvent() copies the pixmap out. Construction and
 * resizing go through refresh(), while moveTo() itself touches neither path nor picture.
 */
#include "studio/ui/arrangement/PlayheadView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

PlayheadView::PlayheadView(double top_, bool head_, QWidget* parent) : QWidget(parent), top(top_), head(head_) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(2 * halfWidth, parent != nullptr ? parent->height() : 0);
    refresh(); // a hidden widget hears of its size only when shown
    hide();
}

void PlayheadView::refresh() {
    const double height = this->height();
    bool redraw = false;
    if (height != drawnHeight) {
        // In the playhead's own coordinates, x 0 is the playhead position.
        QPainterPath path;
        // Line and head overlap below `top`; the default odd-even fill would leave a hole there.
        path.setFillRule(Qt::WindingFill);
        // Spans x -0.5 to 1.0, centred on 0.25 like the head's tip; a view shorter than `top` gets
        // a zero-height line.
        path.addRect(QRectF(-0.5, top, 1.5, std::max(height - top, 0.0)));
        if (head) {
            QPolygonF shape;
            shape << QPointF(-5.5, top) << QPointF(6.0, top) << QPointF(6.0, top + 6.0) << QPointF(0.25, top + 12.0)
                  << QPointF(-5.5, top + 6.0);
            path.addPolygon(shape);
            path.closeSubpath();
        }
        path_ = path;
        drawnHeight = height;
        ++pathBuilds_;
        redraw = true;
    }
    const QColor accent = palette().color(QPalette::Highlight);
    if (redraw || accent != pictureColor_ || picture_.devicePixelRatioF() != devicePixelRatioF()) {
        drawPicture();
        update();
    }
}

void PlayheadView::drawPicture() {
    const double scale = devicePixelRatioF();
    pictureColor_ = palette().color(QPalette::Highlight);
    // At least one pixel each way, since a view without height would otherwise give a null pixmap
    // that cannot be painted on.
    picture_ = QPixmap(QSize(std::max(1, qRound(width() * scale)), std::max(1, qRound(height() * scale))));
    picture_.setDevicePixelRatio(scale);
    picture_.fill(Qt::transparent);
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts path x 0 at view x 6, so the head's -5.5 to 6 lands on 0.5 to 12.
    painter.translate(halfWidth, 0.0);
    painter.fillPath(path_, pictureColor_);
}

void PlayheadView::moveTo(double x, bool visible) {
    // Until the first placement, x 0 and hidden would match the initial fields, so placed_ lets
    // that call through.
    if (placed_ && x == x_ && visible == shown_) return;
    placed_ = true;
    x_ = x;
    shown_ = visible;
    // The widget sits on whole points while x_ keeps the fraction: x 100.4 puts the left edge at
    // 94.
    QWidget::move(static_cast<int>(std::lround(x)) - halfWidth, 0);
    setVisible(visible);
}

void PlayheadView::resizeEvent(QResizeEvent*) { refresh(); }

void PlayheadView::paintEvent(QPaintEvent*) {
    // A theme or screen change reaches the picture at the next paint.
    if (palette().color(QPalette::Highlight) != pictureColor_ || picture_.devicePixelRatioF() != devicePixelRatioF())
        drawPicture();
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

} // namespace quorl::studio
