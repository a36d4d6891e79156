/*
 * Rasterises polylines on the CPU into a reusable overlay image, then paints that overlay once.
 * After begin sizes and clears the overlay, a stroke reduces its points to one vertical run per
 * pixel column, held in top_ and bottom_, and blends those runs in its colour over earlier
 * strokes. Nothing reaches the painter until finish, which also records the touched area that the
 * next begin must clear. Under rotation, shear or a non-positive scale, strokes go straight to the
 * painter as ordinary polylines and the overlay is left alone.
 */
#include "studio/ui/controls/support/TracedStrokes.h"

#include "studio/ui/controls/support/BandedFill.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorl::studio {

void TracedStrokes::begin(QPainter& painter, const QRectF& area) {
    painter_ = &painter;
    device_ = painter.deviceTransform();
    plain_ = device_.type() > QTransform::TxScale || device_.m11() <= 0 || device_.m22() <= 0;
    if (plain_) return;
    area_ = device_.mapRect(area).toAlignedRect();
    // At least one pixel each way, so an empty area still gives a valid image.
    const QSize size = area_.size().expandedTo(QSize(1, 1));
    if (overlay_.size() != size) {
        overlay_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        overlay_.fill(Qt::transparent);
        // The new image is already clear, and the old rectangle could reach outside it; an empty
        // one makes the loop below do nothing.
        lastTouched_ = QRect();
    }
    // Only what the last frame drew needs clearing.
    for (int y = lastTouched_.top(); y <= lastTouched_.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(overlay_.scanLine(y)) + lastTouched_.left(), lastTouched_.width(), 0u);
    touched_ = QRect();
}

void TracedStrokes::stroke(const std::vector<std::vector<QPointF>>& pieces, double width, const QColor& color) {
    if (plain_) {
        painter_->save();
        painter_->setBrush(Qt::NoBrush);
        painter_->setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const auto& piece : pieces) painter_->drawPolyline(piece.data(), int(piece.size()));
        painter_->restore();
        return;
    }
    // An infinite top with a minus-infinite bottom marks an empty column, which any real run
    // replaces. All pieces share these runs, so overlapping pieces of a translucent stroke are
    // blended once, and pieces in the same column merge into a single run.
    top_.assign(std::size_t(overlay_.width()), std::numeric_limits<float>::infinity());
    bottom_.assign(std::size_t(overlay_.width()), -std::numeric_limits<float>::infinity());
    // An uneven scale is averaged geometrically: width 2 at scales 1 and 4 becomes 4 device
    // pixels, so half is 2.
    const double half = width * std::sqrt(device_.m11() * device_.m22()) / 2;
    for (const auto& piece : pieces) trace(piece.data(), int(piece.size()), half);
    blend(color);
}

// Takes a single polyline straight from the caller's array, with the same runs and blending as the
// overload above.
void TracedStrokes::stroke(const QPointF* points, int count, double width, const QColor& color) {
    if (plain_) {
        painter_->save();
        painter_->setBrush(Qt::NoBrush);
        painter_->setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter_->drawPolyline(points, count);
        painter_->restore();
        return;
    }
    top_.assign(std::size_t(overlay_.width()), std::numeric_limits<float>::infinity());
    bottom_.assign(std::size_t(overlay_.width()), -std::numeric_limits<float>::infinity());
    trace(points, count, width * std::sqrt(device_.m11() * device_.m22()) / 2);
    blend(color);
}

void TracedStrokes::trace(const QPointF* points, int count, double half) {
    if (count <= 0 || !(half > 0)) return;
    scratch_.clear();
    const QPointF origin(area_.topLeft());
    // From here on, points are in overlay pixels, with the overlay's top left as the origin.
    for (int i = 0; i < count; ++i) scratch_.push_back(device_.map(points[i]) - origin);
    const int columns = int(top_.size());
    auto cover = [&](int column, double from, double to) {
        if (column < 0 || column >= columns || !(from <= to)) return;
        top_[std::size_t(column)] = std::min(top_[std::size_t(column)], float(from));
        bottom_[std::size_t(column)] = std::max(bottom_[std::size_t(column)], float(to));
    };
    // The stroke is the union of a disc at every point (round joins and ends) and a rectangle
    // along every segment; each column takes the rows its centre line crosses of them.
    auto disc = [&](const QPointF& p) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
        // Columns are sampled at their centres: a point at x 10.5 with half 1.5 visits columns 9
        // to 12, but 12 lies 2 away and is skipped, while 9 lies 1 away and reaches about 1.12
        // rows up and down.
        for (int c = int(std::floor(p.x() - half)); c <= int(std::floor(p.x() + half)); ++c) {
            const double dx = c + 0.5 - p.x();
            if (std::abs(dx) >= half) continue;
            const double dy = std::sqrt(half * half - dx * dx);
            cover(c, p.y() - dy, p.y() + dy);
        }
    };
    // The rows y where lo <= c0 + c1·y <= hi, narrowing [from, to].
    auto within = [](double c0, double c1, double lo, double hi, double& from, double& to) {
        // Here the bound does not depend on y, so it admits every row or none; from 1 to 0 is an
        // empty range, which later narrowing cannot reopen.
        if (std::abs(c1) < 1e-12) {
            if (c0 < lo || c0 > hi) from = 1, to = 0;
            return;
        }
        double a = (lo - c0) / c1, b = (hi - c0) / c1;
        // Dividing by a negative slope reverses the bounds: 0 <= 4 - 2y <= 10 gives 2 and -3,
        // swapped to -3 and 2.
        if (a > b) std::swap(a, b);
        from = std::max(from, a), to = std::min(to, b);
    };
    for (const QPointF& p : scratch_) disc(p);
    for (std::size_t i = 1; i < scratch_.size(); ++i) {
        const QPointF a = scratch_[i - 1], b = scratch_[i];
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
        // A near-zero segment has no usable direction and its end discs already cover it. A
        // non-finite point drops the segments on both sides, leaving a gap in the line.
        if (!(length > 1e-9) || !std::isfinite(length)) continue;
        const double ux = dx / length, uy = dy / length; // along; the normal is (-uy, ux)
        const int first = int(std::floor(std::min(a.x(), b.x()) - half));
        const int last = int(std::floor(std::max(a.x(), b.x()) + half));
        // Clamping to the overlay first keeps a segment that runs far outside it from looping over
        // columns nobody sees.
        for (int c = std::max(first, 0); c <= std::min(last, columns - 1); ++c) {
            const double x = c + 0.5 - a.x();
            // For a level segment at y 5 with half 1, the first test leaves this range open
            // between the ends and the second narrows it to 4 to 6.
            double from = -1e9, to = 1e9;
            // Along the segment: 0 <= x·ux + (y - a.y)·uy <= length.
            within(x * ux - a.y() * uy, uy, 0, length, from, to);
            // Across it: |-x·uy + (y - a.y)·ux| <= half.
            within(-x * uy - a.y() * ux, ux, -half, half, from, to);
            if (from < to) cover(c, from, to);
        }
    }
}

void TracedStrokes::blend(const QColor& color) {
    // Source over in premultiplied 8-bit, each row at the fraction of it the run covers.
    const QRgb premultiplied = qPremultiply(color.rgba());
    const std::uint32_t sa = qAlpha(premultiplied), sr = qRed(premultiplied), sg = qGreen(premultiplied),
                        sb = qBlue(premultiplied);
    const int rows = overlay_.height();
    uchar* bits = overlay_.bits();
    const qsizetype stride = overlay_.bytesPerLine();
    // x / 255, rounded, for x up to 255 × 255.
    auto divide = [](std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
    // The bounds start inverted, so a stroke that covers no column leaves right below left and
    // touched_ unchanged.
    int left = std::numeric_limits<int>::max(), right = -1, high = std::numeric_limits<int>::max(), low = -1;
    for (int c = 0; c < int(top_.size()); ++c) {
        const float top = top_[std::size_t(c)], bottom = bottom_[std::size_t(c)];
        if (!(bottom > top)) continue;
        // A run from 3.25 to 6.5 touches rows 3 to 6: three quarters of row 3, all of 4 and 5, and
        // half of row 6.
        const int first = std::max(0, int(std::floor(top))), last = std::min(rows - 1, int(std::ceil(bottom)) - 1);
        if (first > last) continue;
        for (int y = first; y <= last; ++y) {
            const float covered = std::min(bottom, float(y) + 1.0f) - std::max(top, float(y));
            const auto cover = std::uint32_t(std::clamp(covered, 0.0f, 1.0f) * 255.0f + 0.5f);
            if (cover == 0) continue;
            auto* pixel = reinterpret_cast<QRgb*>(bits + y * stride) + c;
            const QRgb d = *pixel;
            // Most of a run is whole rows over nothing yet: the colour itself.
            if (cover == 255 && d == 0) {
                *pixel = premultiplied;
                continue;
            }
            // Coverage scales the source before blending: opaque black at cover 128 gives a 128
            // and keep 127, so white beneath it becomes 127.
            const std::uint32_t a = divide(sa * cover), keep = 255 - a;
            const std::uint32_t ra = a + divide(qAlpha(d) * keep);
            const std::uint32_t rr = divide(sr * cover) + divide(qRed(d) * keep);
            const std::uint32_t rg = divide(sg * cover) + divide(qGreen(d) * keep);
            const std::uint32_t rb = divide(sb * cover) + divide(qBlue(d) * keep);
            *pixel = (std::min(ra, 255u) << 24) | (std::min(rr, 255u) << 16) | (std::min(rg, 255u) << 8) | std::min(rb, 255u);
        }
        left = std::min(left, c), right = std::max(right, c);
        high = std::min(high, first), low = std::max(low, last);
    }
    // Grows over all strokes of the frame, since finish paints just this rectangle and the next
    // begin clears no more than it.
    if (right >= left) touched_ |= QRect(QPoint(left, high), QPoint(right, low));
}

void TracedStrokes::finish() {
    if (plain_ || painter_ == nullptr) return;
    // Stored even when empty, so the next begin does not clear an area that is already blank.
    lastTouched_ = touched_;
    if (!touched_.isEmpty()) {
        // The touched pixels are moved back to device coordinates and then through the inverse
        // transform, so the painter's own transform puts them where they were traced.
        const QRectF target = device_.inverted().mapRect(QRectF(touched_.translated(area_.topLeft())));
        drawImageBanded(*painter_, target, overlay_, QRectF(touched_));
    }
    painter_ = nullptr;
}

} // namespace quorl::studio
