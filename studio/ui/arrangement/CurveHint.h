#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace quorl::studio {

// The highlight of a curve segment under the pointer or latched for bending by scrolling:
// a soft glow with a crisp line on top and, until the bend has begun, a pill saying
// "Scroll to curve" beside the segment, kept inside the lane. Draws copies of the path and
// leaves the painter as it found it.
struct CurveHint {
    static constexpr const char* text = "Scroll to curve";
    static void draw(QPainter& painter, const QPainterPath& segment, QPointF at, bool latched, const QRectF& within);
    // Where the pill goes for a label of `size` anchored at `at` inside `within`.
    static QRectF pillRect(QSizeF size, QPointF at, const QRectF& within) noexcept;
};

} // namespace quorl::studio
