/*
 * Turns a device's display block into a history graph of gain reduction and three meter columns.
 * reductionGeometry and meterColumns compute positions, bars and texts without a painter;
 * reduction and meters paint the results between save and restore, so the caller's painter state
 * survives. Both geometry functions read values through at, so even an empty block yields a
 * complete picture. Reduction arrives as negative dB and hangs from the top, while levels rise
 * from the bottom.
 */
#include "studio/ui/devices/dynamics/DynamicsDrawing.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/FormatFixed.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio::DynamicsDrawing {

namespace {

QColor faded(QColor colour, double opacity) {
    // Scales the alpha the colour already has: 0.5 faded by 0.25 gives 0.125.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor barColour(const ThemeColors& c, BarColour colour) {
    switch (colour) {
    case BarColour::accent: return c.accent;
    case BarColour::clip: return c.clip;
    case BarColour::amber: return c.meterAmber;
    case BarColour::green: return c.meterGreen;
    }
    return c.accent;
}

// Text with its top-left corner at `topLeft`.
void textAt(QPainter& painter, QPointF topLeft, const QString& text) {
    // drawText places the baseline, so the ascent is added to get there from the top edge. The
    // painter's font must be set before the call.
    painter.drawText(topLeft + QPointF(0, QFontMetricsF(painter.font()).ascent()), text);
}

} // namespace

const std::vector<float>& idle() {
    // Built once on first use and kept for the life of the program, so callers may hold the
    // reference.
    static const std::vector<float> data = [] {
        std::vector<float> d(blockLength, 0.0f);
        d[inputIndex] = d[outputIndex] = -120.0f;
        return d;
    }();
    return data;
}

float at(const std::vector<float>& values, std::size_t index) {
    if (index < values.size()) return values[index];
    return index == inputIndex || index == outputIndex ? -120.0f : 0.0f;
}

double gridOpacity(const ThemeColors& c, bool strong) {
    if (strong) return c.isDark ? 0.13 : 0.16;
    return c.isDark ? 0.07 : 0.09;
}

ReductionGeometry reductionGeometry(const std::vector<float>& values, const QRectF& rect, double range) {
    ReductionGeometry g;
    g.plot = QRectF(rect.left() + 39, rect.top() + 12, std::max(rect.width() - 42, 0.0),
                    std::max(rect.height() - 24, 0.0));
    const QRectF& p = g.plot;
    // The range divides here and must be above 0. With a range of 24, -6 dB lands a quarter of the
    // way down; anything deeper than the range stays on the bottom edge, and a NaN draws as no
    // reduction.
    const auto yOf = [&](double v) {
        const double depth = v < 0 ? -v : 0.0; // a gain rise draws as no reduction
        return p.top() + p.height() * std::min(depth, range) / range;
    };
    // A range of 24 gets lines at 0, 6, 12, 18 and 24; a range of 12 gets one every 3 dB. The
    // slack in the loop keeps the last line when rounding puts m just past the range.
    const double step = range > 12 ? 6 : 3;
    for (double m = 0; m <= range + 1e-9; m += step)
        g.scale.push_back({p.top() + m / range * p.height(),
                           m == 0 ? QStringLiteral("0") : "-" + QString::number(std::llround(m))});
    g.points.reserve(historyLength);
    for (std::size_t j = 0; j < historyLength; ++j)
        g.points.emplace_back(p.left() + double(j) / double(historyLength - 1) * p.width(), yOf(at(values, j)));
    return g;
}

void reduction(QPainter& painter, const std::vector<float>& values, const QRectF& rect, double range) {
    const auto& c = ThemeColors::current();
    const auto g = reductionGeometry(values, rect, range);
    painter.save();
    painter.setFont(controlFont(9.5, QFont::Medium, true));
    painter.setPen(c.dim);
    const QColor line = faded(c.hairlineBase, gridOpacity(c, false));
    for (const auto& s : g.scale) {
        painter.fillRect(QRectF(g.plot.left(), s.y, g.plot.width(), 1), line);
        textAt(painter, QPointF(rect.left() + 8, s.y - 6), s.label);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The area starts and ends on the zero line at the top, so the fill shows the depth of
    // reduction. The stroke is a path of its own, or the outline would also run along the top and
    // sides.
    QPainterPath area(QPointF(g.plot.left(), g.plot.top()));
    QPainterPath stroke;
    for (std::size_t j = 0; j < g.points.size(); ++j) {
        area.lineTo(g.points[j]);
        if (j == 0)
            stroke.moveTo(g.points[j]);
        else
            stroke.lineTo(g.points[j]);
    }
    area.lineTo(g.plot.right(), g.plot.top());
    area.closeSubpath();
    painter.fillPath(area, faded(c.accent, 0.25));
    painter.strokePath(stroke, QPen(c.accent, 1.6));
    painter.restore();
}

BarColour levelColour(double level) {
    // Both limits are exclusive: exactly -1 is amber and exactly -9 is green.
    if (level > -1) return BarColour::clip;
    if (level > -9) return BarColour::amber;
    return BarColour::green;
}

QString levelText(double value) {
    // The negated comparison lets a NaN give the dash as well.
    if (!(value > -100)) return QStringLiteral("\u2013");
    return QString::fromStdString(formatFixed(value, 1));
}

std::vector<MeterColumn> meterColumns(const std::vector<float>& values, const QRectF& rect, double reductionRange) {
    const QRectF inner = rect.adjusted(12, 12, -12, -12);
    // Two gaps of 8 come off before dividing: a rect 136 wide leaves 112 inside, which makes
    // columns of 32 at offsets 0, 40 and 80.
    const double c = (inner.width() - 16) / 3;
    struct Source {
        const char* name;
        std::size_t index;
        bool reduction;
    };
    const Source sources[] = {{"IN", inputIndex, false}, {"GR", reductionIndex, true}, {"OUT", outputIndex, false}};
    std::vector<MeterColumn> columns;
    for (int i = 0; i < 3; ++i) {
        const double x = inner.left() + i * (c + 8);
        const double v = at(values, sources[i].index);
        MeterColumn column;
        column.name = QString::fromLatin1(sources[i].name);
        column.track = QRectF(x, inner.top() + 16, c, inner.height() - 34);
        const auto clamp01 = [](double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; };
        if (sources[i].reduction) {
            const double fraction = clamp01(-v / reductionRange);
            column.bar = QRectF(x, column.track.top(), c, fraction * column.track.height());
            column.colour = BarColour::accent;
        } else {
            // The scale runs from -48 to 0 dB, so -12 fills 36/48, three quarters of the track.
            // Levels above 0 stay at full height, while colour and text still use the unclamped
            // value.
            const double fraction = clamp01((v + 48) / 48);
            const double h = fraction * column.track.height();
            column.bar = QRectF(x, column.track.bottom() - h, c, h);
            column.colour = levelColour(v);
        }
        column.text = levelText(v);
        columns.push_back(column);
    }
    return columns;
}

void meters(QPainter& painter, const std::vector<float>& values, const QRectF& rect, double reductionRange) {
    const auto& c = ThemeColors::current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& column : meterColumns(values, rect, reductionRange)) {
        QPainterPath track;
        track.addRoundedRect(column.track, 2, 2);
        painter.fillPath(track, c.well);
        if (column.bar.height() > 0) {
            QPainterPath bar;
            bar.addRoundedRect(column.bar, 2, 2);
            painter.fillPath(bar, barColour(c, column.colour));
        }
        painter.setFont(controlFont(9.5, QFont::DemiBold));
        painter.setPen(c.dim);
        textAt(painter, QPointF(column.track.left(), column.track.top() - 16), column.name);
        painter.setFont(controlFont(10, QFont::DemiBold, true));
        painter.setPen(c.silver);
        textAt(painter, QPointF(column.track.left(), column.track.bottom() + 4), column.text);
    }
    painter.restore();
}

} // namespace quorl::studio::DynamicsDrawing
