/*
 * Draws the highlight of a curve segment in two strokes and, while it is not latched, a pill with
 * the label. The draw step measures the label and leaves the placing to pillRect, which works on
 * sizes alone and needs no painter.
 */
#include "studio/ui/arrangement/CurveHint.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorl::studio {

QRectF CurveHint::pillRect(QSizeF size, QPointF at, const QRectF& within) noexcept {
    const double w = size.width() + 12.0, h = size.height() + 4.0;
    const double above = at.y() - h - 10.0;
    // The pill sits 10 points above the anchor and flips below when that would come within 2
    // points of the lane's top. If it then crosses the bottom limit, it returns above, held at the
    // top limit.
    double y = above < within.top() + 2.0 ? at.y() + 10.0 : above;
    if (y + h > within.bottom() - 2.0) y = std::max(above, within.top() + 2.0);
    // The right-hand limit is applied last, so it wins in a lane too narrow for both.
    const double x = std::min(std::max(at.x() - w / 2.0, within.left() + 2.0), within.right() - w - 2.0);
    return {x, y, w, h};
}

void CurveHint::draw(QPainter& painter, const QPainterPath& segment, QPointF at, bool latched, const QRectF& within) {
    const ThemeColors& colors = ThemeColors::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QColor glow = colors.accent;
    glow.setAlphaF(latched ? 0.45f : 0.3f);
    painter.strokePath(segment, QPen(glow, 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.strokePath(segment, QPen(colors.accent, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (!latched) {
        const QFont font = controlFont(10.0, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QString label = QString::fromLatin1(text);
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        const QRectF pill = pillRect(size, at, within);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.accent);
        painter.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter.setFont(font);
        painter.setPen(colors.onAccent);
        // Text is placed by its baseline, hence the ascent; 6 and 2 are half the padding pillRect
        // adds.
        painter.drawText(QPointF(pill.left() + 6.0, pill.top() + 2.0 + metrics.ascent()), label);
    }
    painter.restore();
}

} // namespace quorl::studio
