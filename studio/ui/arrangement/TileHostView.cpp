#include "studio/ui/arrangement/TileHostView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "studio/ui/arrangement/BandedFill.h"

namespace quorl::studio {
namespace {

constexpr double tile = TileHostView::tileSize;

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A row or column number for a content position; positions come from the canvas's own
// geometry, and clamping keeps a damaged number from overflowing the key.
int cell(double value) {
    constexpr double bound = 1 << 30;
    return static_cast<int>(std::clamp(value, -bound, bound));
}

} // namespace

TileHostView::TileHostView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool TileHostView::disabled() {
    static const bool value = qEnvironmentVariableIsSet("QUORL_NO_TILES");
    return value;
}

double TileHostView::renderScale() const {
    const QWidget* top = window();
    return top != nullptr && top->windowHandle() != nullptr ? devicePixelRatioF() : 2.0;
}

std::vector<TileHostView::Key> TileHostView::keysCovering(const QRectF& contentRect) {
    std::vector<Key> keys;
    const QRectF r = contentRect.normalized();
    if (!finite(r)) return keys;
    const int firstColumn = cell(std::floor(r.left() / tile));
    const int lastColumn = cell(std::floor((r.right() - 0.001) / tile));
    const int firstRow = std::max(cell(std::floor(r.top() / tile)), 0);
    const int lastRow = std::max(cell(std::floor((r.bottom() - 0.001) / tile)), 0);
    if (lastColumn < firstColumn || lastRow < firstRow) return keys;
    keys.reserve(static_cast<std::size_t>(lastColumn - firstColumn + 1) * static_cast<std::size_t>(lastRow - firstRow + 1));
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) keys.push_back({column, row});
    return keys;
}

QRectF TileHostView::viewRect(Key key) const {
    return {tile * key.column - snappedOrigin_.x(), tile * key.row - snappedOrigin_.y(), tile, tile};
}

void TileHostView::updateKey(Key key) {
    if (placed_) update(viewRect(key).toAlignedRect());
    else update();
}

void TileHostView::invalidate(const QRectF& contentRect) {
    const QRectF r = contentRect.normalized();
    if (r.isNull() || r.isEmpty()) return;
    const double firstColumn = std::floor(r.left() / tile), lastColumn = std::floor((r.right() - 0.001) / tile);
    const double firstRow = std::max(std::floor(r.top() / tile), 0.0);
    const double lastRow = std::max(std::floor((r.bottom() - 0.001) / tile), 0.0);
    if (!(lastColumn >= firstColumn && lastRow >= firstRow)) return;
    const double count = (lastColumn - firstColumn + 1.0) * (lastRow - firstRow + 1.0);
    if (!std::isfinite(count) || count > static_cast<double>(drawnGeneration.size()) + 4096.0) {
        // A rect far larger than the cache (a long clip at a close zoom, or a damaged number):
        // an absent tile is stale already, so marking the entries that exist is the same.
        for (auto& [key, drawn] : drawnGeneration) {
            if (key.column < firstColumn || key.column > lastColumn || key.row < firstRow || key.row > lastRow) continue;
            drawn = -1;
            updateKey(key);
        }
        return;
    }
    for (const Key& key : keysCovering(r)) {
        drawnGeneration[key] = -1;
        updateKey(key);
    }
}

void TileHostView::invalidate(double from, double to) {
    if (!(from < to)) return;
    const double firstRow = std::max(std::floor(from / tile), 0.0);
    const double lastRow = std::max(std::floor((to - 0.001) / tile), 0.0);
    for (auto& [key, drawn] : drawnGeneration) {
        if (key.row < firstRow || key.row > lastRow) continue;
        drawn = -1;
        updateKey(key);
    }
}

void TileHostView::invalidateBelow(double y) {
    const double row = std::max(std::floor(y / tile), 0.0);
    if (std::isnan(row)) return;
    for (auto& [key, drawn] : drawnGeneration) {
        if (key.row < row) continue;
        drawn = -1;
        updateKey(key);
    }
}

void TileHostView::clear() {
    placedOrigin.reset();
    shiftDrawnAt.reset();
    shiftImage = QImage();
    tiles.clear();
    drawnGeneration.clear();
    labelLayers.clear();
    staticTexts_.clear();
    placed_ = false;
}

void TileHostView::ensure(Key key, double scale) {
    if (key.row < 0) return;
    const auto drawn = drawnGeneration.find(key);
    if (drawn != drawnGeneration.end() && drawn->second == generation) return;
    tiles[key] = render ? render(key, scale) : QImage();
    drawnGeneration[key] = generation;
}

void TileHostView::place(const std::vector<Label>& list) {
    std::map<QString, Label> next;
    for (const Label& label : list) next[label.key] = label;
    for (const auto& [key, old] : labelLayers) {
        const auto now = next.find(key);
        if (now == next.end() || !(now->second == old)) update(old.frame.toAlignedRect());
    }
    for (const auto& [key, label] : next) {
        const auto before = labelLayers.find(key);
        if (before == labelLayers.end() || !(before->second == label)) update(label.frame.toAlignedRect());
    }
    labelLayers = std::move(next);
}

void TileHostView::updateTiles() {
    const double scale = renderScale();
    if (renderedScale && *renderedScale != scale) ++generation;
    renderedScale = scale;
    const QPointF o = origin ? origin() : QPointF(0.0, 0.0);
    placedOrigin = o;
    // Snapped to device pixels, so tiles land on whole pixels and stay sharp.
    const double ox = std::round(scale * o.x()) / scale;
    const double oy = std::round(scale * o.y()) / scale;
    snappedOrigin_ = {ox, oy};
    placed_ = true;
    const QRectF visible(ox, oy, width(), height());
    const QRectF ring = visible.adjusted(-tile, -tile, tile, tile);

    for (const Key& key : keysCovering(visible)) ensure(key, scale);

    const std::vector<Key> ringKeys = keysCovering(ring);
    const auto now = clock ? clock : std::function<double()>(monotonicSeconds);
    const double t0 = now();
    prefetchPending = false;
    for (const Key& key : ringKeys) {
        const auto drawn = drawnGeneration.find(key);
        if (drawn != drawnGeneration.end() && drawn->second == generation) continue;
        if (key.row < 0) continue;
        if (now() - t0 > prefetchBudget) {
            prefetchPending = true;
            break;
        }
        ensure(key, scale);
    }

    // Tiles beyond the ring go at once, so the cache holds at most the view and one ring; so
    // do marks of tiles never drawn out there, which would otherwise pile up.
    const std::unordered_set<Key, KeyHash> keep(ringKeys.begin(), ringKeys.end());
    for (auto it = tiles.begin(); it != tiles.end();) {
        if (keep.count(it->first) != 0) {
            ++it;
            continue;
        }
        drawnGeneration.erase(it->first);
        it = tiles.erase(it);
    }
    for (auto it = drawnGeneration.begin(); it != drawnGeneration.end();)
        it = keep.count(it->first) != 0 ? std::next(it) : drawnGeneration.erase(it);

    if (labels) place(labels());
}

void TileHostView::paintEvent(QPaintEvent* event) {
    updateTiles();
    const QRegion& region = event->region();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // tiles are opaque
    // Only the parts of the tiles inside the region, each piece as one banded blit.
    const auto drawPart = [&](const QRectF& placed, const QImage& image, const QRect& dirty) {
        const QRectF part = placed.intersected(QRectF(dirty));
        if (part.isEmpty()) return;
        const double pixels = image.width() / placed.width(); // image pixels per point
        const QRectF source((part.left() - placed.left()) * pixels, (part.top() - placed.top()) * pixels,
                            part.width() * pixels, part.height() * pixels);
        drawImageBanded(painter, part, image, source);
    };
    for (const QRect& dirty : region) {
        for (const auto& [key, image] : tiles)
            if (!image.isNull()) drawPart(viewRect(key), image, dirty);
        if (shiftDrawnAt && !shiftImage.isNull()) {
            const QSizeF size = shiftImage.deviceIndependentSize();
            drawPart(QRectF(QPointF(shiftDrawnAt->x() - snappedOrigin_.x(), shiftTop - snappedOrigin_.y()), size),
                     shiftImage, dirty);
        }
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (labelsHidden) return;
    for (auto it = staticTexts_.begin(); it != staticTexts_.end();)
        it = labelLayers.count(it->first) != 0 ? std::next(it) : staticTexts_.erase(it);
    for (const auto& [key, label] : labelLayers) {
        if (!region.intersects(label.frame.toAlignedRect())) continue;
        auto& [laid, text] = staticTexts_[key];
        if (laid.text != label.text || laid.font != label.font || laid.frame.width() != label.frame.width() ||
            text.text().isEmpty()) {
            laid = label;
            const QString shown =
                QFontMetricsF(label.font).elidedText(label.text, Qt::ElideRight, label.frame.width());
            text = QStaticText(shown);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), label.font);
        }
        painter.setFont(label.font);
        painter.setPen(label.color);
        painter.drawStaticText(label.frame.topLeft(), text);
    }
}

DrawnStripView::DrawnStripView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawnStripView::paintEvent(QPaintEvent* event) {
    if (!drawing) return;
    QPainter painter(this);
    drawing(painter, QRectF(event->rect()));
}

} // namespace quorl::studio
