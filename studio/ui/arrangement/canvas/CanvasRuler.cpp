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
    for (const ArrangementLayout::GridLine& line : layout.gridLines()) {
        if (line.x < dirty.left() - 1.0 || line.x > dirty.right() + 1.0) continue;
        fillBanded(painter, QRectF(static_cast<double>(rounded(line.x)), rulerHeight, 1.0, end - rulerHeight),
                   at(silver, gridOpacity(line.weight)));
    }
}

bool ArrangementCanvas::drawLanesWithGrid(QPainter& painter, const ArrangementLayout& layout, const QRectF& area) {
    // The ground, the lanes and the grid change only from row to row: the lanes run the full
    // width and every line crosses the same column of them. So one column is painted as they
    // paint it (moved by whole device pixels, so its pixels are theirs), each weight's line is
    // blended into a copy of it, and each run of equal rows is filled from one row of the
    // area's width. Filling the lanes and then blending each line's narrow column into them
    // costs the raster engine a span for every device row of every line, and touches every
    // row of the screen again for each line.
    if (!lanesByRows || area.isEmpty()) return false;
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    if (device.type() > QTransform::TxScale || scale != device.m22() || !(scale >= 1.0 && scale <= 8.0) ||
        scale != std::round(scale) || device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy()) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRectF bounds = paintBounds();
    if (area.left() < 0.0 || area.right() > bounds.width()) return false;
    const QRectF pixelArea = device.mapRect(area);
    if (pixelArea.left() != std::round(pixelArea.left()) || pixelArea.top() != std::round(pixelArea.top()) ||
        pixelArea.right() != std::round(pixelArea.right()) || pixelArea.bottom() != std::round(pixelArea.bottom()) ||
        pixelArea.top() < 0.0 || pixelArea.width() > 32768.0 || pixelArea.height() > 32768.0)
        return false;
    const QRect pixels = pixelArea.toRect();
    const int width = static_cast<int>(scale);

    // The lines the area shows, by weight; a line reaching past the bounds is left to drawGrid.
    const std::size_t last = std::min(layout.offsets.size() - 1, laneState.tracks.notes().size());
    const double end = std::min(layout.offsets[last] + rulerHeight - layout.viewport.scrollY, bounds.height());
    std::array<std::vector<int>, 3> columns; // device x of each line, relative to the area
    if (end > rulerHeight) {
        for (const ArrangementLayout::GridLine& line : layout.gridLines()) {
            if (line.x < area.left() - 1.0 || line.x > area.right() + 1.0) continue;
            const std::int64_t x = rounded(line.x);
            if (static_cast<double>(x) + 1.0 <= area.left() || static_cast<double>(x) >= area.right()) continue;
            if (x < 0 || static_cast<double>(x) + 1.0 > bounds.width()) return false;
            columns[static_cast<std::size_t>(line.weight)].push_back(
                static_cast<int>(scale * static_cast<double>(x) + device.dx()) - pixels.left());
        }
    }

    // One column of the area as drawn: the ground and the lanes, then each weight's line on them.
    const double x0 = std::floor(area.left());
    const int left = static_cast<int>(scale * x0 + device.dx());
    const QTransform moved(scale, 0.0, 0.0, scale, device.dx() - left, device.dy() - pixels.top());
    const QRectF strip(x0, area.top(), 1.0, area.height());
    QImage under(width, pixels.height(), QImage::Format_ARGB32_Premultiplied);
    if (under.isNull()) return false;
    under.fill(Qt::transparent);
    {
        QPainter column(&under);
        column.setRenderHints(painter.renderHints());
        column.setTransform(moved);
        drawGround(column, layout, strip);
        drawLanes(column, layout, strip);
    }
    const QColor silver = ThemeColors::current().silver;
    std::array<QImage, 3> lined;
    for (std::size_t w = 0; w < columns.size(); ++w) {
        if (columns[w].empty()) continue;
        lined[w] = under.copy();
        QPainter column(&lined[w]);
        column.setRenderHints(painter.renderHints());
        column.setTransform(moved);
        fillBanded(column, QRectF(x0, rulerHeight, 1.0, end - rulerHeight),
                   at(silver, gridOpacity(static_cast<Weight>(w))));
    }
    // Rows the same across the column, and opaque: anything else (a take row not yet drawn, a
    // translucent theme colour) is left to the painters one by one.
    const auto rowColour = [&](const QImage& image, int y, QRgb& colour) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        colour = row[0];
        for (int x = 1; x < width; ++x)
            if (row[x] != colour) return false;
        return qAlpha(colour) == 255;
    };
    // A row's colours: the lanes', then each weight's line on them.
    using RowKey = std::array<QRgb, 4>;
    std::vector<RowKey> keys(static_cast<std::size_t>(pixels.height()), RowKey{});
    for (int y = 0; y < pixels.height(); ++y) {
        RowKey& key = keys[static_cast<std::size_t>(y)];
        if (!rowColour(under, y, key[0])) return false;
        for (std::size_t w = 0; w < columns.size(); ++w)
            if (!lined[w].isNull() && !rowColour(lined[w], y, key[w + 1])) return false;
    }

    // Each run of equal rows filled from one row, in bands the raster engine keeps on this thread.
    std::vector<std::pair<RowKey, QImage>> rows;
    const auto rowImage = [&](const RowKey& key) -> const QImage& {
        for (const auto& [known, image] : rows)
            if (known == key) return image;
        QImage image(pixels.width(), 1, QImage::Format_RGB32);
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(0));
        std::fill(row, row + pixels.width(), key[0]);
        for (std::size_t w = 0; w < columns.size(); ++w)
            for (const int x : columns[w])
                for (int c = std::max(x, 0); c < std::min(x + width, pixels.width()); ++c) row[c] = key[w + 1];
        rows.emplace_back(key, std::move(image));
        return rows.back().second;
    };
    painter.save();
    painter.setWorldTransform(device.inverted() * painter.worldTransform());
    painter.setBrushOrigin(QPointF(pixels.left(), 0.0));
    constexpr int band = 64;
    for (int y = 0; y < pixels.height();) {
        const RowKey& key = keys[static_cast<std::size_t>(y)];
        int next = y + 1;
        while (next < pixels.height() && next - y < band && keys[static_cast<std::size_t>(next)] == key) ++next;
        painter.fillRect(QRect(pixels.left(), pixels.top() + y, pixels.width(), next - y), QBrush(rowImage(key)));
        y = next;
    }
    painter.restore();
    return true;
}

void ArrangementCanvas::drawLoopShade(QPainter& painter, const ArrangementLayout&, const QRectF& dirty) {
    const std::optional<FrameRange>& loop = session.transport().loopRange();
    if (!loop || !session.transport().loopEnabled()) return;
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
    if (const std::optional<FrameRange>& loop = session.transport().loopRange()) {
        const double x = (static_cast<double>(loop->start) - viewport.originSample) * viewport.pixelsPerSample();
        const double width =
            std::max((static_cast<double>(loop->end) - viewport.originSample) * viewport.pixelsPerSample() - x, 2.0);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 2.0, width, 11.0), 2.5, 2.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(bar, session.transport().loopEnabled() ? colors.accent : at(colors.dim, 0.6));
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
