#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace quorl::studio {

// The highlight of the automation segment under the pointer or latched for bending. For now
// it draws nothing: the glow, the thick segment and the hint bubble come with the hover marks.
struct CurveHint {
    static void draw(QPainter& painter, const QPainterPath& segment, QPointF middle, bool latched,
                     const QRectF& within) {
        (void)painter, (void)segment, (void)middle, (void)latched, (void)within;
    }
};

} // namespace quorl::studio
