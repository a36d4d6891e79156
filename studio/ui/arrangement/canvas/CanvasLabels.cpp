// The texts the tile host lays over its tiles: clip names and the hints of empty automation
// lanes, so that they stay sharp and never cost a tile.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/controls/text/BoundedText.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeColors.h"

#include <algorithm>
#include <numeric>

namespace quorl::studio {

namespace canvasdrawing {

LabelIndex::LabelIndex(const std::vector<QRectF>& rects) : rects_(rects) {
    order_.resize(rects.size());
    for (std::size_t k = 0; k < rects.size(); ++k) {
        order_[k] = k;
        reach_ = std::max(reach_, rects[k].width());
    }
    // By left edge; equal edges keep list order.
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return rects[a].left() < rects[b].left(); });
}

std::optional<QRectF> LabelIndex::frame(std::size_t index, double width) const {
    const QRectF& r = rects_[index];
    if (!(r.width() > 26.0 && r.right() > 0.0 && r.left() < width)) return std::nullopt;
    // Later clips over this one, by their left edge: only those starting within the longest
    // clip's width before this one can reach it.
    const auto leftOf = [&](std::size_t k) { return rects_[k].left(); };
    const auto from = std::lower_bound(order_.begin(), order_.end(), r.left() - reach_,
                                       [&](std::size_t k, double x) { return leftOf(k) < x; });
    const auto to = std::lower_bound(from, order_.end(), r.right(),
                                     [&](std::size_t k, double x) { return leftOf(k) < x; });
    double start = std::max(r.left(), 0.0);
    for (auto it = from; it != to; ++it) {
        const QRectF& o = rects_[*it];
        if (*it <= index || o.right() <= r.left()) continue;
        if (o.left() <= start + 6.0 && start < o.right()) start = o.right();
    }
    const double x = start + 6.0;
    double end = r.right();
    for (auto it = from; it != to; ++it) {
        const QRectF& o = rects_[*it];
        if (*it <= index || o.right() <= r.left()) continue;
        if (o.left() > x) {
            end = o.left();
            break;
        }
    }
    const double available = std::min(end, r.right()) - x - 4.0;
    if (available < 32.0) return std::nullopt;
    return QRectF(x, r.top() + 1.0, available, 14.0);
}

std::optional<QRectF> labelFrame(const std::vector<QRectF>& rects, std::size_t index, double width) {
    return LabelIndex(rects).frame(index, width);
}

} // namespace canvasdrawing

std::vector<TileHostView::Label> ArrangementCanvas::tileLabels() {
    const ArrangementViewport& viewport = session.arrangementViewport();
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
    const double w = width();
    refreshLinkedSources();
    const ThemeColors& colors = ThemeColors::current();
    QColor nameColor = colors.graphite;
    nameColor.setAlphaF(nameColor.alphaF() * 0.92f);
    std::vector<TileHostView::Label> labels;

    const auto range = layout.visibleTrackRange();
    for (int i = range.lower; i < range.upper; ++i) {
        // A name is placed among the clips over its own, and those overlap it: the clips that
        // reach the view, and those reaching into them, are all that count.
        const std::vector<Clip> reaching = layout.clipsBetween(i, 0.0, w);
        double from = 0.0, to = w;
        for (const Clip& clip : reaching) {
            const QRectF r = layout.clipRect(clip, i);
            from = std::min(from, r.left());
            to = std::max(to, r.right());
        }
        const std::vector<Clip> clips = layout.clipsBetween(i, from, to);
        std::vector<QRectF> rects;
        rects.reserve(clips.size());
        for (const Clip& clip : clips) rects.push_back(layout.clipRect(clip, i));
        const canvasdrawing::LabelIndex index(rects);
        for (std::size_t k = 0; k < clips.size(); ++k) {
            const std::optional<QRectF> frame = index.frame(k, w);
            if (!frame) continue;
            labels.push_back({QString::fromStdString(clips[k].id()), boundedText(clipName(clips[k])),
                              frame->translated(0.0, -rulerHeight), nameColor, nameFont()});
        }
    }
    for (const AutomationRow& row : automationRows(layout)) {
        const AutomationLane* lane = laneState.automationLane(row.owner, row.parameter);
        if (lane != nullptr && !lane->points.empty()) continue;
        labels.push_back({QString::fromStdString("automation:" + row.owner),
                          QString::fromStdString(automationHint(row.owner, row.parameter)),
                          QRectF(10.0, row.rect.top() + 5.0 - rulerHeight, std::max(w - 20.0, 0.0), 14.0), colors.dim,
                          hintFont()});
    }
    return labels;
}

} // namespace quorl::studio
