/*
 * Draws an operator's envelope and turns mouse drags on its handles into reported values.
 * setShape() stores the held form of the shape, and layout() turns it into the points that
 * painting and hit testing use. A press records the handle hit and its starting values; moves
 * report new values through the callbacks without touching the stored shape, so the curve follows
 * only once the owner calls setShape(). Releasing the button or hiding the view ends the drag. The
 * live level and stage are read from the visual data on each paint.
 */
#include "studio/ui/devices/mavil/EnvelopeEditorView.h"

#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/devices/kit/FormatFixed.h"
#include "studio/ui/devices/mavil/MavilLook.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl::studio {

void EnvelopeEditorView::setShape(const mavil::EnvelopeShapeValues& shape) {
    // The held form is compared, not the input, so a shape that comes out the same after holding
    // causes no repaint.
    const mavil::EnvelopeShapeValues held = mavil::heldShape(shape);
    if (held == shape_) return;
    shape_ = held;
    update();
}

mavil::EnvelopeLayout EnvelopeEditorView::layout() const { return mavil::envelopeLayout(shape_, QSizeF(size()), zoom()); }

QString EnvelopeEditorView::label() const {
    return tr("Envelope of operator ") + QChar(mavil::operatorLetters[std::size_t(shape_.op)]) + QStringLiteral(": ") +
           QString::number(shape_.count) + tr(" stages");
}

void EnvelopeEditorView::paintBackdrop(QPainter& painter, QSizeF size) const {
    const double z = zoom();
    painter.fillRect(QRectF(QPointF(0, 0), size), MavilLook::well());
    // The lines run the full width, but their heights come from the inset plot: at zoom 1 and a
    // height of 232 the plot is 200 high and they fall at 66, 116 and 166.
    const QRectF plot = QRectF(QPointF(0, 0), size).adjusted(14 * z, 16 * z, -14 * z, -16 * z);
    painter.setPen(QPen(MavilLook::grid(), 1));
    for (double f : {0.25, 0.5, 0.75}) {
        const double y = plot.top() + plot.height() * f;
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    }
}

void EnvelopeEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackdrop(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double z = zoom();
    const mavil::EnvelopeLayout l = layout();
    const auto& s = shape_;
    const auto& dimSmall = attributes(9.5 * z, QFont::Normal, true, MavilLook::dim());

    // Loop and sustain count stages from 1, and 0 means none. points[0] is the start and points[k]
    // the end of stage k, so a loop from 2 to 4 spans points[1] to points[4]. The order tested
    // here also keeps both indexes within the points of the shape.
    if (s.loop > 0 && s.sustain >= s.loop && s.count >= s.sustain) {
        const double left = l.points[std::size_t(s.loop - 1)].x();
        const double right = l.points[std::size_t(s.sustain)].x();
        QColor band = MavilLook::bright();
        band.setAlphaF(0.03f);
        fillBanded(painter, QRectF(left, 0, right - left, height()), band);
        drawText(painter, QPointF(left + 6 * z, 4 * z),
                 tr("Loop ") + QString::number(s.loop) + QChar(0x2013) + QString::number(s.sustain), dimSmall);
    }

    QPainterPath path(l.points.front());
    for (int i = 0; i < s.count; ++i) {
        const QPointF a = l.points[std::size_t(i)], b = l.points[std::size_t(i) + 1];
        // A curve that is not finite is drawn as 0, so it cannot put bad coordinates into the
        // path.
        const double c = std::isfinite(s.curves[std::size_t(i)]) ? s.curves[std::size_t(i)] : 0.0;
        // k starts at 1 because the path already stands at the stage's first point.
        for (int k = 1; k <= 24; ++k) {
            const double t = k / 24.0;
            path.lineTo(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * mavil::envelopeEase(t, c));
        }
    }
    // With a sustain, a line first leads from the last corner to where the release starts; without
    // one, the release pieces join on directly.
    if (s.sustain > 0) path.lineTo(l.releaseStart);
    for (int k = 1; k <= 24; ++k) {
        // The release moves fast and then flattens: halfway along, at t = 0.5, about 96 percent of
        // the change in height is done.
        const double t = k / 24.0;
        path.lineTo(l.releaseStart.x() + (l.releaseEnd.x() - l.releaseStart.x()) * t,
                    l.releaseStart.y() + (l.releaseEnd.y() - l.releaseStart.y()) * (1 - std::pow(1 - t, 4.5)));
    }
    // A copy is closed along the bottom for the wash, so the stroke follows the curve alone and
    // not the base line.
    QPainterPath filled = path;
    filled.lineTo(l.releaseEnd.x(), l.plot.bottom());
    filled.lineTo(l.plot.left(), l.plot.bottom());
    filled.closeSubpath();
    QColor wash = MavilLook::accent();
    wash.setAlphaF(0.08f);
    painter.fillPath(filled, wash);
    painter.strokePath(path, QPen(MavilLook::accent(), 1.5 * z));

    const auto& v = visual();
    // The operator's index picks its own stage and level values. When liveStage() yields nothing,
    // neither the level mark nor a lit handle appears.
    const std::optional<int> stage = mavil::liveStage(v[3078 + std::size_t(s.op)]);
    const double level = std::isfinite(v[3072 + std::size_t(s.op)]) ? double(v[3072 + std::size_t(s.op)]) : 0.0;
    if (stage && *stage >= 0) {
        const double y = l.plot.bottom() - l.plot.height() * level;
        painter.setPen(QPen(MavilLook::motion(), 2 * z));
        painter.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.left() + 10 * z, y));
    }
    auto handle = [&](QPointF at, bool lit) {
        painter.setPen(QPen(MavilLook::accent(), 1));
        painter.setBrush(lit ? MavilLook::accent() : MavilLook::well());
        painter.drawRect(QRectF(at.x() - 3.5 * z, at.y() - 3.5 * z, 7 * z, 7 * z));
    };
    for (int k = 1; k <= s.count; ++k) {
        const QPointF corner = l.points[std::size_t(k)];
        // Live stages count from 0 and handles from 1, so live stage 2 lights handle 3. The value
        // 99 is the release and lights the last handle instead.
        handle(corner, stage && *stage != 99 && k == *stage + 1);
        if (k == s.sustain) drawText(painter, QPointF(corner.x() + 6 * z, corner.y() - 15 * z), tr("Sustain"), dimSmall);
    }
    handle(l.releaseEnd, stage && *stage == 99);

    // A stage that a newer shape no longer has gets no caption.
    if (dragging_ && *dragging_ < s.count) {
        const int d = *dragging_;
        const QPointF corner = l.points[std::size_t(d) + 1];
        const QString text = tr("Stage ") + QString::number(d + 1) + QStringLiteral(" \u00B7 ") +
                             QString::fromStdString(time(s.times[std::size_t(d)])) + QStringLiteral(" \u00B7 ") +
                             QString::fromStdString(formatFixed(s.levels[std::size_t(d)], 2));
        drawText(painter, QPointF(std::min(width() - 150 * z, corner.x() + 10 * z), std::max(4 * z, corner.y() - 22 * z)),
                 text, attributes(10 * z, QFont::Normal, true, MavilLook::bright()));
    }
    speak(label());
}

void EnvelopeEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_.reset();
    const QPointF point = event->position();
    const double z = zoom();
    const mavil::EnvelopeLayout l = layout();
    // The release handle is tested first and wins where it overlaps a corner, though its reach is
    // 10 units against 14 for a corner.
    if (QLineF(point, l.releaseEnd).length() < 10 * z) {
        dragging_ = mavil::releaseStage;
        startTime_ = shape_.release;
    } else if (l.points.size() > 1) {
        // points[0] has no handle, so the search begins at 1; point k belongs to entry k - 1 of
        // the value arrays.
        std::size_t nearest = 1;
        for (std::size_t k = 2; k < l.points.size(); ++k)
            if (QLineF(point, l.points[k]).length() < QLineF(point, l.points[nearest]).length()) nearest = k;
        if (QLineF(point, l.points[nearest]).length() < 14 * z) {
            const std::size_t d = nearest - 1;
            dragging_ = int(d);
            startTime_ = shape_.times[d];
            startLevel_ = shape_.levels[d];
            startCurve_ = shape_.curves[d];
        }
    }
    dragStart_ = point;
}

void EnvelopeEditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    // Travel counts from the press, so it goes with the start values saved there. Adding it to the
    // current shape would count the same distance again on each move.
    const QPointF travel = event->position() - dragStart_;
    const double z = zoom();
    const int d = *dragging_;
    if (d == mavil::releaseStage) {
        if (onTime) onTime(d, mavil::releaseDragTime(startTime_, travel.x(), z));
    } else if (event->modifiers() & Qt::AltModifier) {
        // Alt can go down in mid-drag: the curve then starts from its value at the press but takes
        // the whole vertical travel so far.
        if (onCurve) onCurve(d, mavil::stageDragCurve(startCurve_, travel.y(), z));
    } else {
        if (onTime) onTime(d, mavil::stageDragTime(startTime_, travel.x(), z));
        if (onLevel) onLevel(d, mavil::stageDragLevel(startLevel_, travel.y(), layout().plot.height()));
    }
    update();
}

void EnvelopeEditorView::mouseReleaseEvent(QMouseEvent*) {
    dragging_.reset();
    update();
}

void EnvelopeEditorView::hideEvent(QHideEvent* event) {
    // A hidden view may miss the release, and a drag left over would go on with the next move once
    // it is shown again.
    dragging_.reset();
    MavilLiveView::hideEvent(event);
}

} // namespace quorl::studio
