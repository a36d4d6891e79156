#include "studio/ui/arrangement/TileHostView.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "studio/ui/controls/support/BandedFill.h"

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

// A tile's square in content coordinates.
QRectF tileRect(TileHostView::Key key) {
    return {tile * key.column, tile * key.row, tile, tile};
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

void TileHostView::repaintPart(const QRect& area) {
    if (!area.intersects(rect())) return; // off the view: Qt would paint nothing
    // Labels placed while a paint is under way are drawn by it where it reaches.
    if (painting_ && QRegion(area.intersected(rect())).subtracted(*painting_).isEmpty()) return;
    partsPending_ = true;
    update(area);
}

void TileHostView::updateKey(Key key) {
    if (placed_) repaintPart(viewRect(key).toAlignedRect());
    else update();
}

void TileHostView::updateStale(Key key) {
    // A tile stale in part changes on screen only there.
    const auto stale = staleParts_.find(key);
    if (!placed_ || stale == staleParts_.end() || stale->second.drawnAt != generation) return updateKey(key);
    const QRect view = viewRect(key).toAlignedRect();
    repaintPart(stale->second.area.translated(-snappedOrigin_).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(view));
}

void TileHostView::markStale(Key key, const QRectF& area) {
    const QRectF part = area.intersected(tileRect(key));
    const auto drawn = drawnGeneration.find(key);
    const auto image = tiles.find(key);
    const bool pictured = image != tiles.end() && !image->second.isNull() && renderPart && !part.isEmpty();
    if (pictured && drawn != drawnGeneration.end() && drawn->second == generation) {
        staleParts_[key] = {part, generation};
    } else if (const auto stale = staleParts_.find(key); stale != staleParts_.end()) {
        // Stale in part already: the parts add up, unless the tile went stale all over since.
        if (pictured && drawn != drawnGeneration.end() && drawn->second == -1 && stale->second.drawnAt == generation)
            stale->second.area = stale->second.area.united(part);
        else
            staleParts_.erase(stale);
    }
    drawnGeneration[key] = -1;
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
        std::vector<Key> marked;
        for (const auto& [key, drawn] : drawnGeneration)
            if (!(key.column < firstColumn || key.column > lastColumn || key.row < firstRow || key.row > lastRow))
                marked.push_back(key);
        for (const Key& key : marked) {
            markStale(key, r);
            updateKey(key);
        }
        return;
    }
    for (const Key& key : keysCovering(r)) {
        markStale(key, r);
        updateStale(key);
    }
}

void TileHostView::invalidate(double from, double to) {
    if (!(from < to)) return;
    const double firstRow = std::max(std::floor(from / tile), 0.0);
    const double lastRow = std::max(std::floor((to - 0.001) / tile), 0.0);
    std::vector<Key> marked;
    for (const auto& [key, drawn] : drawnGeneration)
        if (!(key.row < firstRow || key.row > lastRow)) marked.push_back(key);
    for (const Key& key : marked) {
        markStale(key, QRectF(tile * key.column, from, tile, to - from));
        updateStale(key);
    }
}

void TileHostView::invalidateBelow(double y) {
    const double row = std::max(std::floor(y / tile), 0.0);
    if (std::isnan(row)) return;
    std::vector<Key> marked;
    for (const auto& [key, drawn] : drawnGeneration)
        if (key.row >= row) marked.push_back(key);
    for (const Key& key : marked) {
        const double top = std::max(y, tile * key.row);
        markStale(key, QRectF(tile * key.column, top, tile, tile * (key.row + 1) - top));
        updateStale(key);
    }
}

void TileHostView::clear() {
    placedOrigin.reset();
    shiftDrawnAt.reset();
    shiftImage = QImage();
    tiles.clear();
    drawnGeneration.clear();
    staleParts_.clear();
    labelLayers.clear();
    staticTexts_.clear();
    placed_ = false;
    movedUnseen_ = false;
    partsPending_ = false;
}

std::optional<QRectF> TileHostView::partToRender(Key key, double scale) const {
    const auto stale = staleParts_.find(key);
    if (stale == staleParts_.end() || stale->second.drawnAt != generation || !renderPart) return std::nullopt;
    // Whole points at a whole scale, so the part's pixels fall on the tile's pixel grid and
    // every painter steps through them as it does through the whole tile.
    if (scale != std::round(scale) || scale < 1.0) return std::nullopt;
    const auto image = tiles.find(key);
    const int side = static_cast<int>(std::lround(tile * scale));
    if (image == tiles.end() || image->second.size() != QSize(side, side) ||
        image->second.format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const QRectF a = stale->second.area;
    const QRectF whole(std::floor(a.left()), std::floor(a.top()), 0.0, 0.0);
    const QRectF part = QRectF(whole.topLeft(), QPointF(std::ceil(a.right()), std::ceil(a.bottom())))
                            .intersected(tileRect(key));
    // A tile stale all over is simply rendered again.
    if (part.isEmpty() || part == tileRect(key)) return std::nullopt;
    return part;
}

void TileHostView::paste(Key key, const QImage& picture, const QRectF& source, const QRectF& area, double scale) {
    QImage& image = tiles[key];
    const int x = static_cast<int>(std::lround((area.left() - tile * key.column) * scale));
    const int y = static_cast<int>(std::lround((area.top() - tile * key.row) * scale));
    const int sx = static_cast<int>(std::lround((area.left() - source.left()) * scale));
    const int sy = static_cast<int>(std::lround((area.top() - source.top()) * scale));
    const int w = static_cast<int>(std::lround(area.width() * scale));
    const int h = static_cast<int>(std::lround(area.height() * scale));
    if (x < 0 || y < 0 || sx < 0 || sy < 0 || x + w > image.width() || y + h > image.height() ||
        sx + w > picture.width() || sy + h > picture.height())
        return;
    const auto bytes = static_cast<std::size_t>(w) * 4;
    for (int row = 0; row < h; ++row)
        std::memcpy(image.scanLine(y + row) + static_cast<std::size_t>(x) * 4, picture.constScanLine(sy + row) +
                    static_cast<std::size_t>(sx) * 4, bytes);
}

bool TileHostView::renderStaleParts(const std::vector<Key>& keys, double scale) {
    // An edit, a hover or a resize leaves a band or a patch stale across several tiles: one
    // picture of it all costs far less than a picture per tile, when the parts lie together.
    std::vector<std::pair<Key, QRectF>> parts;
    QRectF bounds;
    double area = 0.0;
    for (const Key& key : keys) {
        const auto drawn = drawnGeneration.find(key);
        if (drawn != drawnGeneration.end() && drawn->second == generation) continue;
        if (const std::optional<QRectF> part = partToRender(key, scale);
            part && part->width() * part->height() <= 0.5 * tile * tile) {
            parts.emplace_back(key, *part);
            bounds = bounds.united(*part);
            area += part->width() * part->height();
        }
    }
    // Parts that fill less than half of the rectangle around them, or a rectangle larger than
    // six tiles, go one by one.
    const double around = bounds.width() * bounds.height();
    if (parts.size() < 2 || around > 2.0 * area || around > 6.0 * tile * tile) return false;
    const QImage picture = renderPart(bounds, scale);
    if (picture.format() != QImage::Format_ARGB32_Premultiplied ||
        picture.size() != QSize(static_cast<int>(std::lround(bounds.width() * scale)),
                                static_cast<int>(std::lround(bounds.height() * scale))))
        return false;
    for (const auto& [key, part] : parts) {
        paste(key, picture, bounds, part, scale);
        staleParts_.erase(key);
        drawnGeneration[key] = generation;
    }
    return true;
}

void TileHostView::ensure(Key key, double scale) {
    if (key.row < 0) return;
    const auto drawn = drawnGeneration.find(key);
    if (drawn != drawnGeneration.end() && drawn->second == generation) return;
    if (const std::optional<QRectF> part = partToRender(key, scale)) {
        const QImage picture = renderPart(*part, scale);
        if (picture.format() == QImage::Format_ARGB32_Premultiplied &&
            picture.size() == QSize(static_cast<int>(std::lround(part->width() * scale)),
                                    static_cast<int>(std::lround(part->height() * scale)))) {
            paste(key, picture, *part, *part, scale);
            staleParts_.erase(key);
            drawnGeneration[key] = generation;
            return;
        }
    }
    staleParts_.erase(key);
    tiles[key] = render ? render(key, scale) : QImage();
    drawnGeneration[key] = generation;
}

void TileHostView::place(const std::vector<Label>& list) {
    std::map<QString, Label> next;
    for (const Label& label : list) next[label.key] = label;
    for (const auto& [key, old] : labelLayers) {
        const auto now = next.find(key);
        if (now == next.end() || !(now->second == old)) repaintPart(old.frame.toAlignedRect());
    }
    for (const auto& [key, label] : next) {
        const auto before = labelLayers.find(key);
        if (before == labelLayers.end() || !(before->second == label)) repaintPart(label.frame.toAlignedRect());
    }
    labelLayers = std::move(next);
}

std::optional<QPoint> TileHostView::pendingShift() const {
    // Parts asked for before the move would be painted where they were, not where they went.
    if (!placed_ || movedUnseen_ || partsPending_ || !renderedScale || !isVisible()) return std::nullopt;
    const double scale = renderScale();
    if (*renderedScale != scale) return std::nullopt;
    const QPointF o = origin ? origin() : QPointF(0.0, 0.0);
    const double dx = shownOrigin_.x() - std::round(scale * o.x()) / scale;
    const double dy = shownOrigin_.y() - std::round(scale * o.y()) / scale;
    // Whole points only: QWidget::scroll moves by whole points.
    if (!(std::abs(dx) < width() && std::abs(dy) < height()) || dx != std::round(dx) || dy != std::round(dy))
        return std::nullopt;
    return QPoint(static_cast<int>(dx), static_cast<int>(dy));
}

std::optional<TileHostView::SlideMove> TileHostView::pendingSlide(double top) const {
    if (!placed_ || movedUnseen_ || partsPending_ || !renderedScale || !isVisible() || !shiftDrawnAt ||
        shiftImage.isNull() || *renderedScale != renderScale() || shownOrigin_ != snappedOrigin_)
        return std::nullopt;
    const double moved = top - shiftTop;
    if (!std::isfinite(moved) || moved != std::round(moved) || !(std::abs(moved) < height())) return std::nullopt;
    // The row the old edge passes through shows tiles and picture both: it is not moved.
    const double edge = std::ceil(shiftTop - snappedOrigin_.y());
    return SlideMove{static_cast<int>(std::clamp(edge, 0.0, static_cast<double>(height()))),
                     static_cast<int>(moved)};
}

void TileHostView::slid(const SlideMove& move) {
    for (auto& [key, label] : labelLayers)
        if (label.frame.top() >= move.from) label.frame.translate(0.0, move.dy);
}

void TileHostView::shifted(QPoint shift) {
    const double scale = renderScale();
    const QPointF o = origin ? origin() : QPointF(0.0, 0.0);
    placedOrigin = o;
    snappedOrigin_ = shownOrigin_ = {std::round(scale * o.x()) / scale, std::round(scale * o.y()) / scale};
    // The labels' pictures moved with the tiles; a label that did not move with its content
    // differs from its moved frame and is repainted at the next placement.
    for (auto& [key, label] : labelLayers) label.frame.translate(shift);
}

void TileHostView::showOrigin() {
    const std::optional<QPoint> shift = pendingShift();
    if (!shift) {
        update();
        return;
    }
    if (shift->isNull()) return;
    shifted(*shift);
    scroll(shift->x(), shift->y());
    // After the move, so these repaints land where the labels are now.
    if (labels) place(labels());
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
    if (snappedOrigin_ != shownOrigin_) movedUnseen_ = true;
    placed_ = true;
    const QRectF visible(ox, oy, width(), height());
    const QRectF ring = visible.adjusted(-tile, -tile, tile, tile);

    const std::vector<Key> visibleKeys = keysCovering(visible);
    const std::vector<Key> ringKeys = keysCovering(ring);
    // A stale band across the ring is one picture; else the visible part of it is.
    if (!renderStaleParts(ringKeys, scale)) renderStaleParts(visibleKeys, scale);
    for (const Key& key : visibleKeys) ensure(key, scale);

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
        staleParts_.erase(it->first);
        it = tiles.erase(it);
    }
    for (auto it = drawnGeneration.begin(); it != drawnGeneration.end();)
        it = keep.count(it->first) != 0 ? std::next(it) : drawnGeneration.erase(it);

    if (labels) place(labels());
}

void TileHostView::paintEvent(QPaintEvent* event) {
    partsPending_ = false;
    painting_ = event->region();
    updateTiles();
    painting_.reset();
    // What this paint leaves on screen is at this origin. A paint of part of the view after an
    // unseen move leaves a mixed picture, which no shift may carry over.
    shownOrigin_ = snappedOrigin_;
    movedUnseen_ = movedUnseen_ && event->region() != QRegion(rect());
    const QRegion& region = event->region();
    QPainter painter(this);
    // Tiles are opaque, so blending them over is copying them; and it keeps the raster
    // engine on its straight copy, where Source with an alpha channel would send every pixel
    // through the general transformed fetch.
    // Only the parts of the tiles inside the region. When the tiles' pixels fall on the
    // device's, each part is copied in device pixels, one rectangle of the region at a time:
    // with a plain rectangle as its clip and no scaling, the raster engine copies rows
    // straight through, where a scaled copy (even at one image pixel per device pixel) or a
    // clip of many rectangles goes pixel by pixel through its general fetch.
    const QTransform device = painter.deviceTransform();
    const double deviceScale = device.m11();
    const bool devicePixels = device.type() <= QTransform::TxScale && deviceScale == device.m22() &&
                              deviceScale > 0.0 && device.dx() == std::round(device.dx()) &&
                              device.dy() == std::round(device.dy());
    const QTransform logical = painter.worldTransform();
    const auto onPixels = [&](const QRectF& r) {
        const QRectF d = device.mapRect(r);
        return d.left() == std::round(d.left()) && d.top() == std::round(d.top()) &&
               d.right() == std::round(d.right()) && d.bottom() == std::round(d.bottom());
    };
    const auto drawPart = [&](const QRectF& placed, const QImage& image, const QRect& dirty) {
        const QRectF part = placed.intersected(QRectF(dirty));
        if (part.isEmpty()) return;
        const double pixels = image.width() / placed.width(); // image pixels per point
        const QRectF source((part.left() - placed.left()) * pixels, (part.top() - placed.top()) * pixels,
                            part.width() * pixels, part.height() * pixels);
        if (devicePixels && pixels == deviceScale && onPixels(part) && onPixels(placed)) {
            painter.setWorldTransform(device.inverted() * logical);
            painter.setClipRect(device.mapRect(QRectF(dirty)));
            painter.drawImage(device.mapRect(part), image, source);
            painter.setClipping(false);
            painter.setWorldTransform(logical);
            return;
        }
        drawImageBanded(painter, part, image, source);
    };
    const bool shifting = shiftDrawnAt && !shiftImage.isNull();
    const QRectF shifted = shifting ? QRectF(QPointF(shiftDrawnAt->x() - snappedOrigin_.x(), shiftTop - snappedOrigin_.y()),
                                             shiftImage.deviceIndependentSize())
                                    : QRectF();
    // The slide image is opaque: the tiles under the whole points it covers are not drawn.
    const QRect covered(QPoint(static_cast<int>(std::ceil(shifted.left())), static_cast<int>(std::ceil(shifted.top()))),
                        QPoint(static_cast<int>(std::floor(shifted.right())) - 1,
                               static_cast<int>(std::floor(shifted.bottom())) - 1));
    const QRegion tiled = shifting && covered.isValid() ? region.subtracted(QRegion(covered)) : region;
    for (const QRect& dirty : tiled)
        for (const auto& [key, image] : tiles)
            if (!image.isNull()) drawPart(viewRect(key), image, dirty);
    if (shifting)
        for (const QRect& dirty : region) drawPart(shifted, shiftImage, dirty);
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
                QFontMetricsF(label.font).elidedText(boundedText(label.text), Qt::ElideRight, label.frame.width());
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
