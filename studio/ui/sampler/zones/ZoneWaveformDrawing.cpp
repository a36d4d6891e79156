// The zone waveform's painting: a cached picture of everything that changes only with the
// zone, the size, the ratio or the theme, and the playheads, the hint and the drop overlay
// drawn over it on every paint.
#include "studio/ui/sampler/zones/ZoneWaveformView.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/knob/SamplerFormat.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace zonewavedrawing {

// Replaces the colour's own alpha rather than scaling it. Values outside 0 to 1 are clamped, so a
// computed strength such as a playhead's needs no check by the caller.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Asked of the store on every call and not kept, so the first paint after a theme change already
// draws with the new colours.
const Palette& colors() { return ThemeStore::shared().palette(); }

// Turns each outline of the trace into a closed subpath of one path, so a whole waveform is filled
// in a single call. The winding rule keeps places filled where an outline overlaps itself; the
// odd-even rule could leave holes there.
QPainterPath tracePath(const WaveformTrace& trace) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& outline : trace.path(1).outlines) {
        // front() on an empty outline would be undefined.
        if (outline.empty()) continue;
        path.moveTo(outline.front().x, outline.front().y);
        for (std::size_t i = 1; i < outline.size(); ++i) path.lineTo(outline[i].x, outline[i].y);
        path.closeSubpath();
    }
    return path;
}

} // namespace zonewavedrawing

using zonewavedrawing::alpha;
using zonewavedrawing::colors;

// With no sample the placeholder is painted directly and the cached picture is left alone.
// Otherwise the picture is rebuilt only when its key differs, then the moving parts go on top. A
// playhead tick therefore costs one image draw and a few thin bars, not a new waveform.
void ZoneWaveformView::paintEvent(QPaintEvent* event) {
    if (!model_) return;
    QPainter painter(this);
    const QSizeF bounds(size());
    if (!hasSample()) {
        painter.fillRect(QRectF(event->rect()).intersected(QRectF(rect())), paletteColor(colors().well));
        drawPlaceholder(painter);
        return;
    }
    // The target's own ratio: a window's backing store, or an image rendered at another scale.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Everything drawPicture reads must be part of this key, or a change to it would leave an old
    // picture on screen. Theme revision and darkness share one number: revision 7 gives 14 when
    // light and 15 when dark, so a change of either makes a new key. The pyramid counts by its
    // address.
    const PictureKey key{zone_,        size(),         ratio,
                         model_->frames, model_->pyramid.get(), model_->title,
                         model_->color,  ThemeStore::shared().revision() * 2 + (colors().isDark ? 1 : 0)};
    if (!pictureKey_ || !(*pictureKey_ == key)) {
        // Rounded up so that a fractional ratio leaves no uncovered edge: 301 wide at ratio 1.5 is
        // 451.5, which becomes 452 pixels.
        picture_ = QImage(QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
                          QImage::Format_ARGB32_Premultiplied);
        // With the ratio set on the image, drawPicture can work in the widget's own coordinates at
        // any scale.
        picture_.setDevicePixelRatio(ratio);
        // Every pixel is painted: the ground fills the whole picture first.
        QPainter into(&picture_);
        drawPicture(into, bounds);
        pictureKey_ = key;
        ++pictureDraws_;
    }
    drawImageBanded(painter, QRectF(QPointF(0, 0), bounds), picture_, QRectF(picture_.rect()));

    const QRectF area = zonewave::waveArea(bounds);
    const auto& p = colors();
    for (const auto& head : heads_) {
        // The position is a share of the whole sample's width, not of the zone: 0 is the left edge
        // of the wave area and 1 the right.
        const double hx = area.left() + head.position * area.width();
        // A silent head stays visible: level 0 gives 0.35 and level 1 gives 1.0. The wider glow
        // below takes 0.35 of that again.
        const double a = 0.35 + 0.65 * head.level;
        fillBanded(painter, QRectF(hx - 0.75, area.top(), 1.5, area.height()), paletteColor(p.silver, a));
        fillBanded(painter, QRectF(hx - 4, area.top(), 8, area.height()), alpha(model_->color, a * 0.35));
    }
    if (!model_->pyramid) {
        painter.setFont(controlFont(11));
        painter.setPen(paletteColor(p.dim));
        // drawText at a point expects the baseline, so the font's ascent is added to the wanted
        // top edge.
        painter.drawText(QPointF(area.left() + 8, area.center().y() - 7 + QFontMetricsF(painter.font()).ascent()),
                         QStringLiteral("No overview for this sample"));
    }
    if (dropHighlight_) drawOverlay(painter);
}

// Paints from back to front: ground, header, grid, slice and loop tints, waveform, shading outside
// the zone, then flags and slice markers. The order matters, as most layers are translucent and
// later ones must stay readable over earlier ones.
void ZoneWaveformView::drawPicture(QPainter& painter, QSizeF bounds) {
    const auto& p = colors();
    const QColor color = model_->color;
    const std::int64_t frames = model_->frames;
    const QRectF area = zonewave::waveArea(bounds);
    const auto xf = [&](std::int64_t f) { return zonewave::x(f, bounds, frames); };
    const std::int64_t end = zonewave::zoneEnd(zone_, frames);

    // A new QImage holds undefined pixels. Source mode overwrites them, where blending would mix
    // them into the ground if its colour were translucent. Normal blending must be back before the
    // tints below.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    fillBanded(painter, QRectF(QPointF(0, 0), bounds), paletteColor(p.well));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(0, 0, bounds.width(), 18), paletteColor(p.surface, 0.6));
    QFont header = controlFont(10, QFont::Medium);
    painter.setFont(header);
    painter.setPen(paletteColor(p.muted));
    painter.drawText(QPointF(10, 3 + QFontMetricsF(header).ascent()),
                     zonewave::headerText(model_->title, frames, zone_.reverse));

    const QColor grid = paletteColor(p.hairlineBase, p.isDark ? 0.07 : 0.09);
    // Seven lines cut the area into eight equal parts, whatever the sample's length.
    for (int k = 1; k <= 7; ++k)
        fillBanded(painter, QRectF(area.left() + area.width() * k / 8.0, area.top(), 1, area.height()), grid);
    painter.fillRect(QRectF(area.left(), area.center().y(), area.width(), 1), grid);

    // The slice starts followed by the zone's end, so slice j always runs from entry j to entry j
    // + 1, the last slice included.
    std::vector<std::int64_t> bounds_ = zone_.slices;
    bounds_.push_back(end);
    if (!zone_.slices.empty())
        for (std::size_t j = 1; j + 1 < bounds_.size(); j += 2)
            fillBanded(painter, QRectF(xf(bounds_[j]), area.top(), xf(bounds_[j + 1]) - xf(bounds_[j]), area.height()),
                       alpha(color, 0.07));

    // False for a sliced zone even when its loop mode is set, so loop and slice tints never lie
    // over each other.
    const bool loop = zonewave::showsLoop(zone_);
    const std::int64_t ls = zonewave::loopStartOf(zone_);
    const std::int64_t le = zonewave::loopEndOf(zone_, frames);
    if (loop) {
        fillBanded(painter, QRectF(xf(ls), area.top(), xf(le) - xf(ls), area.height()), alpha(color, 0.12));
        if (zone_.loop == SamplerPatch::LoopMode::fwd && zone_.crossfade > 0) {
            // The drawn fade is limited by half the loop, by the audio between zone start and loop
            // start, and by the set crossfade. With a zone start of 1000, a loop from 4000 to 6000
            // and a crossfade of 5000 it is min(1000, 3000, 5000) = 1000. A loop starting at the
            // zone's start leaves 0 and draws no fade.
            const std::int64_t fade = std::min({(le - ls) / 2, ls - zone_.start, zone_.crossfade});
            if (fade > 0) {
                // Two ramps of equal length show the crossfade: one grows towards the loop's end,
                // the other fades out towards the loop's start. In the example above they cover
                // 5000 to 6000 and 3000 to 4000.
                QLinearGradient out(xf(le - fade), 0, xf(le), 0);
                out.setColorAt(0, alpha(color, 0));
                out.setColorAt(1, alpha(color, 0.35));
                paintBanded(painter, area, 64, [&] {
                    painter.fillRect(QRectF(xf(le - fade), area.top(), xf(le) - xf(le - fade), area.height()), out);
                });
                QLinearGradient in(xf(ls - fade), 0, xf(ls), 0);
                in.setColorAt(0, alpha(color, 0.25));
                in.setColorAt(1, alpha(color, 0));
                paintBanded(painter, area, 64, [&] {
                    painter.fillRect(QRectF(xf(ls - fade), area.top(), xf(ls) - xf(ls - fade), area.height()), in);
                });
            }
        }
    }

    // Drawn after the tints so they lie behind the wave, and before the shading so that it dims
    // the wave outside the zone as well.
    drawWaveform(painter, bounds);

    const QColor shade = paletteColor(p.graphite, 0.45);
    fillBanded(painter, QRectF(area.left(), area.top(), xf(zone_.start) - area.left(), area.height()), shade);
    fillBanded(painter, QRectF(xf(end), area.top(), area.right() - xf(end), area.height()), shade);

    drawFlag(painter, xf(zone_.start), QStringLiteral("S"), paletteColor(p.silver), true);
    drawFlag(painter, xf(end), QStringLiteral("E"), paletteColor(p.silver), true);
    // Loop flags sit at the bottom and S and E at the top. Unset loop points fall back to the
    // zone's ends, where flags on the same side would cover each other.
    if (loop) {
        const QString mark =
            zone_.loop == SamplerPatch::LoopMode::pingpong ? QStringLiteral("\u21C4") : QStringLiteral("\u27F3");
        drawFlag(painter, xf(ls), mark, color, false);
        drawFlag(painter, xf(le), mark, color, false);
    }

    const QColor marker = alpha(color, 0.9);
    QFont chipFont = controlFont(8.5, QFont::Bold, true);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t j = 0; j < zone_.slices.size(); ++j) {
        const double left = xf(bounds_[j]);
        fillBanded(painter, QRectF(left - 0.5, area.top(), 1, area.height()), marker);
        // A 24 wide name chip needs a slice at least 26 wide, or it would run into the next
        // marker. Narrower slices get a dot instead.
        if (xf(bounds_[j + 1]) - left >= 26) {
            const QRectF chip(left, area.top(), 24, 13);
            QPainterPath path;
            path.addRoundedRect(chip, 2, 2);
            painter.fillPath(path, marker);
            painter.setFont(chipFont);
            painter.setPen(paletteColor(p.graphite));
            // Slices lie on successive keys from the root: with root 60, slice 0 shows the name of
            // key 60 and slice 3 that of key 63.
            painter.drawText(QPointF(chip.left() + 3, chip.top() + 0.5 + QFontMetricsF(chipFont).ascent()),
                             QString::fromStdString(SamplerFormat::note(zone_.root + int(j))));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(marker);
            painter.drawEllipse(QRectF(left - 2.5, area.top() + 3, 5, 5));
        }
    }
}

// Samples the pyramid once per pixel column and sorts the columns into two traces, inside and
// outside the zone, which are filled in different colours. Each trace is a list of runs, and a run
// breaks where the peaks are missing or the zone's border is crossed.
void ZoneWaveformView::drawWaveform(QPainter& painter, QSizeF bounds) {
    const QRectF area = zonewave::waveArea(bounds);
    const int n = int(area.width());
    if (n < 1 || !model_->pyramid) return;
    WaveformPyramid& pyramid = *model_->pyramid;
    const std::int64_t all = zonewave::span(model_->frames);
    // Frames per column: 96000 frames over 480 columns give 200. Below 1 the view is zoomed past
    // single frames and the values are interpolated instead.
    const double fpc = double(all) / n;
    // A peak of 1.0 reaches 92 percent of the way from the middle to the edge, leaving a little
    // air above and below.
    const double h = area.height() * 0.5 * 0.92;
    const double m = area.center().y();
    const std::int64_t end = zone_.end > 0 ? zone_.end : all;
    WaveformTrace inside, outside;
    // Both the gap helper and the column loop use runs.back(), so each trace must start with one
    // run.
    inside.runs.emplace_back();
    outside.runs.emplace_back();
    // Opens a new run only when the last one holds something, so a long stretch of gaps adds a
    // single empty run and not one per column.
    const auto gap = [](WaveformTrace& trace) {
        if (!trace.runs.back().empty()) trace.runs.emplace_back();
    };
    for (int j = 0; j < n; ++j) {
        const double s = fpc * j;
        const double cx = area.left() + j + 0.5;
        const auto d = std::int64_t(std::floor(s));
        std::optional<WaveformTrace::Column> column;
        if (fpc < 1) {
            const auto p1 = pyramid.peak(d, d + 1, 1);
            if (p1) {
                const auto p2 = pyramid.peak(d + 1, d + 2, 1);
                const double high2 = p2 ? p2->high : p1->high;
                // Linear between two neighbouring frames: at 0.25 frames a column, column 6 is at
                // 1.5, halfway from frame 1 to frame 2. Past the last frame the value stays level.
                const double v = p1->high + (high2 - p1->high) * (s - double(d));
                column = WaveformTrace::Column{cx, m - h * v, m - h * v};
            }
        } else {
            // Rounding outwards lets no frame fall between columns. At 2.5 frames a column, column
            // 0 reads frames 0 to 3 and column 1 reads 2 to 5, ends excluded; sharing a frame is
            // harmless to a peak. The range holds at least one frame.
            const auto to = std::max(d + 1, std::int64_t(std::ceil(s + fpc)));
            if (const auto p = pyramid.peak(d, to, fpc)) column = WaveformTrace::Column{cx, m - h * p->high, m - h * p->low};
        }
        // Missing peaks break both traces, so no outline is drawn across the hole.
        if (!column) {
            gap(inside);
            gap(outside);
            continue;
        }
        const auto start = std::int64_t(s);
        // The end is exclusive: a column that begins exactly at the zone's end counts as outside.
        if (start >= zone_.start && start < end) {
            inside.runs.back().push_back(*column);
            gap(outside);
        } else {
            outside.runs.back().push_back(*column);
            gap(inside);
        }
    }
    const auto& p = colors();
    // One vertex per column: antialiasing adds nothing a pixel wide and costs three times the
    // whole draw in the raster engine, so the outlines are filled aliased.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPainterPath outer = zonewavedrawing::tracePath(outside), inner = zonewavedrawing::tracePath(inside);
    painter.fillPath(outer, paletteColor(p.dim, 0.5));
    painter.fillPath(inner, alpha(model_->color, 0.9));
}

// The line spans the wave area and the 14 by 14 box is centred on it. The area comes from the
// widget's size, which is also what paintEvent passes to drawPicture, so flags and waveform line
// up. Antialiasing is left on for what follows.
void ZoneWaveformView::drawFlag(QPainter& painter, double at, const QString& label, QColor color, bool top) {
    const QRectF area = zonewave::waveArea(QSizeF(size()));
    fillBanded(painter, QRectF(at - 0.75, area.top(), 1.5, area.height()), color);
    const QRectF box(at - 7, top ? area.top() : area.bottom() - 14, 14, 14);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 2, 2);
    painter.fillPath(path, color);
    painter.setFont(controlFont(9, QFont::Black));
    painter.setPen(paletteColor(colors().graphite));
    painter.drawText(box, Qt::AlignCenter, label);
}

// Drawn straight to the widget on every paint, without the cache, since it is only a frame and one
// text.
void ZoneWaveformView::drawPlaceholder(QPainter& painter) {
    const auto& p = colors();
    const QRectF box = QRectF(rect()).adjusted(10, 10, -10, -10);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(dropHighlight_ ? paletteColor(p.accent) : paletteColor(p.hairlineBase, p.isDark ? 0.13 : 0.16), 1.2);
    // Qt's dash pattern counts pen widths.
    pen.setDashPattern({5 / 1.2, 4 / 1.2});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 5, 5);
    painter.setFont(controlFont(12, QFont::Medium));
    painter.setPen(paletteColor(p.muted));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("Drop audio from the library here"));
}

// Shows both outcomes of a drop side by side and lights the one that would happen now. The right
// region is the strip that addsZone tests, but the lit one follows dropAddsZone_: with Alt held,
// New Zone is lit even when the pointer is over the left part.
void ZoneWaveformView::drawOverlay(QPainter& painter) {
    const auto& p = colors();
    const QSizeF bounds(size());
    const QRectF strip = zonewave::newZoneStrip(bounds);
    const struct {
        QRectF rect;
        QString text;
        bool active;
    } regions[] = {
        {QRectF(0, 0, strip.left(), bounds.height()).adjusted(3, 3, -3, -3), QStringLiteral("Replace Sample"),
         !dropAddsZone_},
        {strip.adjusted(3, 3, -3, -3), QStringLiteral("+ New Zone"), dropAddsZone_},
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(controlFont(11.5, QFont::DemiBold));
    for (const auto& region : regions) {
        QPainterPath path;
        path.addRoundedRect(region.rect, 4, 4);
        painter.fillPath(path, paletteColor(p.accent, region.active ? 0.16 : 0.04));
        QPen pen(paletteColor(p.accent, region.active ? 1.0 : 0.4), 1.5);
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.drawPath(path);
        painter.setPen(region.active ? paletteColor(p.accent) : paletteColor(p.muted));
        painter.drawText(region.rect, Qt::AlignCenter, region.text);
    }
}

} // namespace quorl::studio
