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
#include <array>
#include <cmath>
#include <vector>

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
    const auto lineRect = [&](std::int64_t x) { return QRectF(static_cast<double>(x), rulerHeight, 1.0, end - rulerHeight); };

    // Every line crosses the same column of lanes: the lanes run the full width, and nothing
    // but them lies under the grid yet. So each weight's line is blended once, into a painted
    // copy of that column, and the result copied opaque to every line of the weight: a
    // translucent fill of a narrow column costs the raster engine per device row, a copy of
    // one costs a few bytes per row. The column is painted with the same device transform
    // moved by whole pixels, so its pixels are those the fill would have made.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    const bool columns = gridColumns && device.type() <= QTransform::TxScale && scale == device.m22() &&
                         scale >= 1.0 && scale <= 8.0 && scale == std::round(scale) && device.dx() == std::round(device.dx()) &&
                         device.dy() == std::round(device.dy()) && painter.opacity() == 1.0 &&
                         painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    const double top = scale * rulerHeight + device.dy();
    const double lowest = std::ceil(scale * end + device.dy());
    struct Column {
        std::int64_t reference = 0;
        std::vector<std::int64_t> xs;
    };
    std::array<Column, 3> byWeight;
    for (const ArrangementLayout::GridLine& line : layout.gridLines()) {
        if (line.x < dirty.left() - 1.0 || line.x > dirty.right() + 1.0) continue;
        const std::int64_t x = rounded(line.x);
        // Only lines wholly over the lanes share their column; the rest are filled as they are.
        if (!columns || x < 0 || static_cast<double>(x) + 1.0 > bounds.width() || top < 0.0 || lowest - top > 32768.0) {
            fillBanded(painter, lineRect(x), at(silver, gridOpacity(line.weight)));
            continue;
        }
        Column& column = byWeight[static_cast<std::size_t>(line.weight)];
        if (column.xs.empty()) column.reference = x;
        column.xs.push_back(x);
    }
    const int width = static_cast<int>(scale);
    const int rowTop = static_cast<int>(top), rows = static_cast<int>(lowest) - rowTop;
    if (rows < 1) return;
    QImage lanes;
    for (std::size_t w = 0; w < byWeight.size(); ++w) {
        const Column& column = byWeight[w];
        if (column.xs.empty()) continue;
        const int left = static_cast<int>(scale * static_cast<double>(column.reference) + device.dx());
        const QTransform moved(scale, 0.0, 0.0, scale, device.dx() - left, device.dy() - rowTop);
        const QRectF strip(static_cast<double>(column.reference), rulerHeight, 1.0, end - rulerHeight);
        if (lanes.isNull()) {
            lanes = QImage(width, rows, QImage::Format_ARGB32_Premultiplied);
            if (lanes.isNull()) return;
            lanes.fill(Qt::transparent);
            QPainter under(&lanes);
            under.setRenderHints(painter.renderHints());
            under.setTransform(moved);
            drawGround(under, layout, strip);
            drawLanes(under, layout, strip);
        }
        QImage image = lanes.copy();
        {
            QPainter over(&image);
            over.setRenderHints(painter.renderHints());
            over.setTransform(moved);
            fillBanded(over, lineRect(column.reference), at(silver, gridOpacity(static_cast<Weight>(w))));
        }
        // A lane colour that lets anything through leaves the column showing what lay beneath
        // it, which a copy cannot carry: those lines are filled as they are.
        bool opaque = true;
        for (int y = 0; y < rows && opaque; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) opaque = opaque && qAlpha(row[x]) == 255;
        }
        if (!opaque) {
            for (const std::int64_t x : column.xs) fillBanded(painter, lineRect(x), at(silver, gridOpacity(static_cast<Weight>(w))));
            continue;
        }
        // Without an alpha channel the copy is a straight blit.
        image.reinterpretAsFormat(QImage::Format_RGB32);
        painter.save();
        painter.setWorldTransform(device.inverted() * painter.worldTransform());
        for (const std::int64_t x : column.xs)
            painter.drawImage(QPointF(scale * static_cast<double>(x) + device.dx(), rowTop), image);
        painter.restore();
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
