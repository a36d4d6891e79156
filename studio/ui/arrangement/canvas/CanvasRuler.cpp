// The ruler with its loop strip, bar numbers and ticks, the grid behind the lanes, the loop
// shade over them and the hint of an empty project.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorl::studio {

using canvasdrawing::rounded;

namespace {

using Weight = ArrangementLayout::GridLine::Weight;

QColor at(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

double gridOpacity(Weight weight) {
    switch (weight) {
    case Weight::bar: return 0.085;
    case Weight::beat: return 0.04;
    case Weight::division: return 0.018;
    }
    return 0.0;
}

const QFont& barNumberFont() {
    static const QFont font = controlFont(10.0, QFont::Medium, true);
    return font;
}

const QFont& emptyHintFont() {
    static const QFont font = controlFont(12.0, QFont::Medium);
    return font;
}

} // namespace

void ArrangementCanvas::drawGrid(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    const QRectF bounds = paintBounds();
    const std::size_t last = std::min(layout.offsets.size() - 1, laneState.tracks.notes().size());
    const double bottom = layout.offsets[last] + rulerHeight - layout.viewport.scrollY;
    const double end = std::min(bottom, bounds.height());
    if (end <= rulerHeight) return;
    const QColor silver = ThemeColors::current().silver;
    for (const ArrangementLayout::GridLine& line : layout.gridLines()) {
        if (line.x < dirty.left() - 1.0 || line.x > dirty.right() + 1.0) continue;
        fillBanded(painter, QRectF(static_cast<double>(rounded(line.x)), rulerHeight, 1.0, end - rulerHeight),
                   at(silver, gridOpacity(line.weight)));
    }
}

void ArrangementCanvas::drawLoopShade(QPainter& painter, const ArrangementLayout&, const QRectF& dirty) {
    const std::optional<FrameRange>& loop = session.loopRange();
    if (!loop || !session.loopEnabled()) return;
    const ArrangementViewport& viewport = paintViewport();
    const double x0 = (static_cast<double>(loop->start) - viewport.originSample) * viewport.pixelsPerSample();
    const double x1 = (static_cast<double>(loop->end) - viewport.originSample) * viewport.pixelsPerSample();
    const QRectF shade = QRectF(x0, rulerHeight, x1 - x0, paintBounds().height()).intersected(dirty);
    if (shade.isEmpty()) return;
    fillBanded(painter, shade, at(ThemeColors::current().accent, 0.045));
}

void ArrangementCanvas::drawRuler(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    const double w = width();
    const QRectF band(0.0, 0.0, w, rulerHeight);
    if (!band.intersects(dirty)) return;
    const ThemeColors& colors = ThemeColors::current();
    const ArrangementViewport& viewport = session.arrangementViewport();
    painter.fillRect(band, colors.surface);
    painter.fillRect(QRectF(0.0, 0.0, w, 14.0), colors.well);
    if (const std::optional<FrameRange>& loop = session.loopRange()) {
        const double x = (static_cast<double>(loop->start) - viewport.originSample) * viewport.pixelsPerSample();
        const double width =
            std::max((static_cast<double>(loop->end) - viewport.originSample) * viewport.pixelsPerSample() - x, 2.0);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 2.0, width, 11.0), 2.5, 2.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(bar, session.loopEnabled() ? colors.accent : at(colors.dim, 0.6));
        painter.restore();
    }
    const QFont& font = barNumberFont();
    const double ascent = QFontMetricsF(font).ascent();
    painter.setFont(font);
    painter.setPen(colors.muted);
    const QColor barTick = at(colors.silver, 0.28), beatTick = at(colors.silver, 0.16),
                 divisionTick = at(colors.silver, 0.08);
    for (const ArrangementLayout::GridLine& line : layout.gridLines()) {
        if (line.x < dirty.left() - 60.0 || line.x > dirty.right() + 2.0) continue;
        const double xr = static_cast<double>(rounded(line.x));
        switch (line.weight) {
        case Weight::bar:
            painter.fillRect(QRectF(xr, 14.0, 1.0, 30.0), barTick);
            if (line.bar) painter.drawText(QPointF(line.x + 4.0, 17.0 + ascent), QString::number(*line.bar));
            break;
        case Weight::beat:
            painter.fillRect(QRectF(xr, 36.0, 1.0, 8.0), beatTick);
            break;
        case Weight::division:
            painter.fillRect(QRectF(xr, 40.0, 1.0, 4.0), divisionTick);
            break;
        }
    }
    drawTempoFlags(painter);
    painter.fillRect(QRectF(0.0, 43.0, w, 1.0), at(colors.hairlineBase, colors.isDark ? 0.13 : 0.16));
}

void ArrangementCanvas::drawEmptyHint(QPainter& painter) {
    static const QString text = QStringLiteral("Drop audio files here to create tracks");
    const QFont& font = emptyHintFont();
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(ThemeColors::current().dim);
    const double x = (width() - metrics.horizontalAdvance(text)) / 2.0;
    painter.drawText(QPointF(x, height() - 48.0 + metrics.ascent()), text);
    painter.restore();
}

} // namespace quorl::studio
