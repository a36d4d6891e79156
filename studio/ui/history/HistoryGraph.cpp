#include "studio/ui/history/HistoryGraph.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QGlyphRun>
#include <QStaticText>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/BandedFill.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/history/HistoryMapGeometry.h"

namespace quorl::studio {
namespace historygraph {

const Palette& colors() { return ThemeStore::shared().palette(); }

// Qt's raster engine hands fills taller than a few dozen rows to its thread pool, whose
// handoffs cost far more than the fill of a viewport or a strip: tall fills go in bands.
void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color) { fillBanded(painter, rect, color); }

// A row part is kept as a picture only when all it may paint lies within its own row.
bool pieceFits(const QRectF& piece, double rowTop) {
    return piece.top() >= rowTop && piece.bottom() <= rowTop + historymap::rowHeight && piece.width() > 0;
}

} // namespace historygraph

// ---------------------------------------------------------------- minimap

HistoryMinimap::HistoryMinimap(QWidget* parent) : QWidget(parent), index(HistoryIndex({}, {}, false)) {
    setObjectName(QStringLiteral("historyMinimap"));
}

void HistoryMinimap::setVisibleRange(double lower, double upper) {
    const auto fraction = historymap::visibleFraction(lower, upper, 1.0);
    if (fraction.lower == lower_ && fraction.upper == upper_) return;
    lower_ = fraction.lower;
    upper_ = fraction.upper;
    update();
}

void HistoryMinimap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& p = historygraph::colors();
    historygraph::fillInBands(painter, rect(), paletteColor(p.surface));
    const auto& rows = index.rows();
    if (!rows.empty()) {
        const auto bars = historymap::minimapBars(height(), int(rows.size()));
        const QColor onPath = paletteColor(p.accent), offPath = paletteColor(p.dim, 0.6);
        for (std::size_t r = 0; r < rows.size(); r += std::size_t(bars.stride))
            historygraph::fillInBands(painter, historymap::minimapBar(bars, int(r), rows[r].lane, index.laneCount()),
                                      rows[r].onCurrentPath ? onPath : offPath);
    }
    historygraph::fillInBands(painter, historymap::minimapBand(lower_, upper_, width(), height()),
                              paletteColor(p.silver, 0.12));
}

void HistoryMinimap::point(double y) {
    if (onJump) onJump(historymap::pointerFraction(y, height()));
}

void HistoryMinimap::mousePressEvent(QMouseEvent* event) { point(event->position().y()); }

void HistoryMinimap::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) point(event->position().y());
}

// ---------------------------------------------------------------- graph

HistoryGraphView::HistoryGraphView(QWidget* parent) : QWidget(parent), index(HistoryIndex({}, {}, false)) {
    setObjectName(QStringLiteral("historyGraph"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool HistoryGraphView::isMatch(int row) const { return std::binary_search(matches.begin(), matches.end(), row); }

template <class Draw>
void HistoryGraphView::drawPiece(QPainter& painter, PieceKey& key, double anchor, const QRectF& area, double rowTop,
                                 std::optional<QRgb> ground, const Draw& draw) {
    // Row tops are whole points, and so are the picture's edges.
    const double originX = std::floor(area.left()), originY = std::floor(area.top());
    if (!ground || !paintOnWholePixels_ || key.overflow) {
        draw(painter);
        return;
    }
    const double ratio = paintRatio_;
    const double offset = anchor - originX;
    const int width = int(std::ceil(area.right() - originX)), height = int(std::ceil(area.bottom() - originY));
    const int down = int(originY - rowTop);
    key << *ground << ratio << offset << width << height << down;
    if (key.overflow) {
        draw(painter);
        return;
    }
    auto found = pieces_.constFind(QByteArray::fromRawData(key.bytes, key.size));
    if (found == pieces_.constEnd()) {
        // Drawn in a scratch picture kept from one part to the next, whose paint engine then
        // comes along with it: a new picture would build and tear down an engine each time.
        const QSize size(int(width * ratio), int(height * ratio));
        if (scratch_.width() < size.width() || scratch_.height() < size.height() ||
            scratch_.devicePixelRatio() != ratio) {
            scratch_ = QImage(std::max(size.width(), scratch_.width()), std::max(size.height(), scratch_.height()),
                              QImage::Format_RGB32);
            scratch_.setDevicePixelRatio(ratio);
        }
        QPainter on(&scratch_);
        on.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(*ground));
        on.setRenderHints(painter.renderHints());
        on.translate(-originX, -originY);
        draw(on);
        on.end();
        QImage image = scratch_.copy(QRect(QPoint(0, 0), size));
        image.setDevicePixelRatio(ratio);
        // A few screens of distinct parts at most; beyond that the oldest screens are not kept.
        if (pieceBytes_ + image.sizeInBytes() > 16 * 1024 * 1024) {
            pieces_.clear();
            pieceBytes_ = 0;
        }
        pieceBytes_ += image.sizeInBytes();
        found = pieces_.insert(QByteArray(key.bytes, key.size), std::move(image));
    }
    painter.drawImage(QPointF(originX, originY), *found);
}

template <class Underneath>
void HistoryGraphView::fillThroughColumns(QPainter& painter, const bool (&through)[12], double top, double bottom,
                                          const QColor& ground, const QColor& color, const Underneath& underneath) {
    using historymap::nodeX;
    int last = -1;
    for (int c = 0; c < 12; ++c)
        if (through[c]) last = c;
    if (last < 0) return;
    // Where only the graph's ground lies under them, the columns that cross the whole range are
    // one picture of the lanes' strip (the ground and those columns) copied band by band: a
    // copy costs far less a row than a fill for each column does. Elsewhere each is blended.
    const int width = int(nodeX(last) + 2);
    const double ratio = paintRatio_;
    constexpr int band = 64;
    std::uint32_t mask = 0;
    for (int c = 0; c < 12; ++c) mask |= std::uint32_t(through[c]) << c;
    const QRgb plain = blended(ground.rgba(), color);
    const auto key = std::make_tuple(mask, plain, ground.rgba(), ratio);
    if (strip_.isNull() || stripKey_ != key) {
        strip_ = QImage(int(width * ratio), int(band * ratio), QImage::Format_RGB32);
        strip_.setDevicePixelRatio(ratio);
        QPainter on(&strip_);
        on.fillRect(QRectF(0, 0, width, band), ground);
        for (int c = 0; c <= last; ++c)
            if (through[c]) on.fillRect(QRectF(nodeX(c) - 0.8, 0, 1.6, band), QColor::fromRgba(plain));
        on.end();
        stripKey_ = key;
    }
    const auto copy = [&](double from, double to) {
        for (double y = from; y < to; y += band) {
            const double rows = std::min(double(band), to - y);
            painter.drawImage(QRectF(0, y, width, rows), strip_, QRectF(0, 0, width * ratio, rows * ratio));
        }
    };
    const auto blend = [&](double from, double to) {
        for (int c = 0; c <= last; ++c)
            if (through[c]) historygraph::fillInBands(painter, QRectF(nodeX(c) - 0.8, from, 1.6, to - from), color);
    };
    double y = top;
    for (const auto& [lo, hi] : underneath(top, bottom)) {
        const double start = std::max(lo, y), end = std::min(hi, bottom);
        if (!(start < end)) continue;
        if (y < start) copy(y, start);
        blend(start, end);
        y = end;
    }
    if (y < bottom) copy(y, bottom);
}

void HistoryGraphView::paintEvent(QPaintEvent* event) {
    using namespace historymap;
    QPainter painter(this);
    paintOnWholePixels_ = onWholePixels(painter, 0, 0);
    paintRatio_ = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const auto& p = historygraph::colors();
    const QRectF dirty = event->rect();
    historygraph::fillInBands(painter, dirty, paletteColor(p.graphite));
    edgesDrawn_ = 0;
    const auto& rows = index.rows();
    const auto range = visibleRows(dirty.top(), dirty.bottom(), int(rows.size()));
    if (!range) return;
    const double width = this->width();

    // Each row's ground: the graph's own, or one of three fills over it.
    const QColor graphite = paletteColor(p.graphite);
    const QColor selectedFill = paletteColor(p.accent, 0.2), headFill = paletteColor(p.raisedHigh),
                 matchFill = paletteColor(p.accent, 0.08);
    const auto fillOf = [&](int r) -> const QColor* {
        if (selectedRow == r) return &selectedFill;
        if (rows[std::size_t(r)].isHead()) return &headFill;
        if (isMatch(r)) return &matchFill;
        return nullptr;
    };
    // Where the graph's own ground lets anything through, no row's ground is one flat colour.
    const bool flatGround = graphite.alpha() == 255;
    const auto groundOf = [&](int r) -> std::optional<QRgb> {
        if (!flatGround) return std::nullopt;
        const QColor* fill = fillOf(r);
        return fill != nullptr ? blended(graphite.rgba(), *fill) : graphite.rgba();
    };
    for (int r = range->lo; r <= range->hi; ++r)
        if (const QColor* fill = fillOf(r)) painter.fillRect(QRectF(0, rowHeight * r, width, rowHeight), *fill);

    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paletteColor(p.accent), dimEdge = paletteColor(p.dim, 0.7);
    std::vector<Curve> onPathCurves, offPathCurves;
    const double top = rowHeight * range->lo, bottom = rowHeight * (range->hi + 1);
    // Lanes past the twelfth share one x, so a long history stacks hundreds of edges on the same
    // few columns, most of them passing right through the rows painted. A column with one such
    // edge is filled whole, once; the shorter spans of the others are joined and filled once.
    constexpr int columns = 12;
    bool throughColumn[2][columns] = {};
    // Every row from the range down is visited (an edge of a row above it cannot reach it), but
    // a path is built only for an edge that reaches the range.
    const auto& links = index.links();
    const HistoryIndex::Link* const link = links.data();
    const int linkCount = int(links.size());
    // From the range down, an edge reaches it when its parent is no lower than the range's end;
    // one unsigned comparison also passes over the rows without a parent (-1). The walk over a
    // long history is tight for that.
    const auto lastReached = unsigned(range->hi);
    for (int r = range->lo; r < linkCount; ++r) {
        if (unsigned(link[r].parentRow) > lastReached) continue;
        const auto& row = link[r];
        const int parent = row.parentRow;
        // From two rows above the range to below it, an edge's bend ends above the range and
        // its straight crosses all of it: no need to look at its parent.
        if (parent <= range->lo - 2 && r > range->hi) {
            ++edgesDrawn_;
            throughColumn[row.onCurrentPath][std::min(row.lane, columns - 1)] = true;
            continue;
        }
        const double xp = nodeX(links[std::size_t(parent)].lane), xc = nodeX(row.lane);
        const double yp = rowCentre(parent), yc = rowCentre(r);
        ++edgesDrawn_;
        // The straight part is the 1.6-wide line filled, and only across the rows painted: a
        // tall stroke goes through the raster engine's thread pool, whose handoffs cost many
        // times the line itself.
        double straightFrom = yp;
        if (xp != xc) {
            straightFrom = yp + 23.8;
            if (yp < bottom && straightFrom > top) (row.onCurrentPath ? onPathCurves : offPathCurves).push_back({xp, xc, yp});
        }
        const double from = std::max(straightFrom, top), to = std::min(yc, bottom);
        if (!(from < to)) continue;
        if (from == top && to == bottom) throughColumn[row.onCurrentPath][std::min(row.lane, columns - 1)] = true;
        else straights_.push_back({row.onCurrentPath, std::min(row.lane, columns - 1), from, to});
    }
    for (const Curve& curve : offPathCurves) drawCurve(painter, curve, dimEdge);
    for (const Curve& curve : onPathCurves) drawCurve(painter, curve, accent);

    // A translucent straight over the graph's flat ground is filled with the opaque colour its
    // blend gives there, which costs a fraction of the blend; it is blended only across the rows
    // with a fill of their own and the bends (whose pictures reach 1 above and 26 below their
    // parent's centre), since those lie under it. Every boundary is a whole row of pixels, so the
    // pieces cover what one fill would.
    const bool opaqueStraights = flatGround && paintOnWholePixels_;
    std::vector<std::pair<double, double>> underneath;
    const auto fillStraight = [&](double x, double from, double to, const QColor& color) {
        const QRectF whole(x - 0.8, from, 1.6, to - from);
        if (color.alpha() == 255 || !opaqueStraights) {
            historygraph::fillInBands(painter, whole, color);
            return;
        }
        underneath.clear();
        for (int r = std::max(range->lo, int(std::floor(from / rowHeight))); r <= range->hi && rowHeight * r < to; ++r)
            if (fillOf(r) != nullptr) underneath.emplace_back(rowHeight * r, rowHeight * (r + 1));
        for (const auto* curves : {&offPathCurves, &onPathCurves})
            for (const Curve& curve : *curves)
                if (std::min(curve.xp, curve.xc) - 2 < x + 1 && std::max(curve.xp, curve.xc) + 2 > x - 1)
                    underneath.emplace_back(curve.yp - 1, curve.yp + 26);
        std::sort(underneath.begin(), underneath.end());
        const QColor plain = QColor::fromRgba(blended(graphite.rgba(), color));
        double y = from;
        for (const auto& [lo, hi] : underneath) {
            const double start = std::max(lo, y), end = std::min(hi, to);
            if (!(start < end)) continue;
            if (y < start) painter.fillRect(QRectF(x - 0.8, y, 1.6, start - y), plain);
            historygraph::fillInBands(painter, QRectF(x - 0.8, start, 1.6, end - start), color);
            y = end;
        }
        if (y < to) painter.fillRect(QRectF(x - 0.8, y, 1.6, to - y), plain);
    };

    // The current path over the others. A vertical line needs no antialiasing, and the
    // rasteriser's antialiased path for a thin rectangle costs a hundred times the plain fill.
    std::sort(straights_.begin(), straights_.end(), [](const Straight& a, const Straight& b) {
        return std::tie(a.onPath, a.column, a.from) < std::tie(b.onPath, b.column, b.from);
    });
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::size_t i = 0;
    for (const bool onPath : {false, true}) {
        const QColor& color = onPath ? accent : dimEdge;
        if (!onPath && opaqueStraights && color.alpha() != 255)
            fillThroughColumns(painter, throughColumn[0], top, bottom, graphite, color, [&](double from, double to) {
                underneath.clear();
                for (int r = std::max(range->lo, int(std::floor(from / rowHeight)));
                     r <= range->hi && rowHeight * r < to; ++r)
                    if (fillOf(r) != nullptr) underneath.emplace_back(rowHeight * r, rowHeight * (r + 1));
                for (const auto* curves : {&offPathCurves, &onPathCurves})
                    for (const Curve& curve : *curves) underneath.emplace_back(curve.yp - 1, curve.yp + 26);
                std::sort(underneath.begin(), underneath.end());
                return underneath;
            });
        else
            for (int c = 0; c < columns; ++c)
                if (throughColumn[onPath][c]) fillStraight(nodeX(c), top, bottom, color);
        for (; i < straights_.size() && straights_[i].onPath == onPath;) {
            const Straight first = straights_[i];
            double to = first.to;
            std::size_t j = i + 1;
            for (; j < straights_.size() && straights_[j].onPath == first.onPath &&
                   straights_[j].column == first.column && straights_[j].from <= to;
                 ++j)
                to = std::max(to, straights_[j].to);
            if (!throughColumn[onPath][first.column]) fillStraight(nodeX(first.column), first.from, to, color);
            i = j;
        }
    }
    straights_.clear();
    painter.setRenderHint(QPainter::Antialiasing, true);

    const double column = textColumn(index.laneCount());
    texts_.beginPaint(QLocale::system());
    for (int r = range->lo; r <= range->hi; ++r) {
        const auto& row = rows[std::size_t(r)];
        const HistoryEntry& last = row.entries().back();
        const double y = rowCentre(r), rowTop = rowHeight * r;
        const bool head = row.isHead();
        const std::optional<QRgb> ground = groundOf(r);

        const NodeKind kind = head ? NodeKind::head : row.entries().size() > 1 ? NodeKind::run : NodeKind::single;
        drawNode(painter, kind, QPointF(nodeX(row.lane), y), row.onCurrentPath ? accent : paletteColor(p.dim),
                 paletteColor(p.accent, 0.35));

        double x = column;
        if (last.checkpoint) {
            const QString text = QStringLiteral("\u2691 ") + QString::fromStdString(*last.checkpoint);
            const double badge = std::min(texts_.width(TextFont::badge, text) + 12, 200.0);
            const QRectF badgeRect(x, y - 8, badge, 16);
            const QRectF inner = badgeRect.adjusted(6, 1.5, -6, -1.5);
            const QColor fill = paletteColor(p.muteAmber, 0.16), pen = paletteColor(p.muteAmber);
            const auto shown = texts_.shown(TextFont::badge, text, inner);
            const auto drawBadge = [&](QPainter& on) {
                QPainterPath capsule;
                capsule.addRoundedRect(badgeRect, 5, 5);
                on.fillPath(capsule, fill);
                on.setPen(pen);
                texts_.draw(on, TextFont::badge, text, inner);
            };
            const QRectF piece = shown.ink.united(badgeRect.adjusted(-1, -1, 1, 1));
            if (historygraph::pieceFits(piece, rowTop)) {
                PieceKey key;
                key << 'b' << shown.serial << badge << fill.rgba() << pen.rgba();
                drawPiece(painter, key, x, piece, rowTop, ground, drawBadge);
            } else {
                drawBadge(painter);
            }
            x += badge + 8;
        }

        const QString time = texts_.time(last.date.time_since_epoch().count());
        const double timeWidth = texts_.timeWidth(time);
        const QString label = QString::fromStdString(row.label());
        const TextFont font = head ? TextFont::head : TextFont::label;
        const QColor labelPen = paletteColor(row.onCurrentPath ? p.silver : p.muted);
        const auto drawLabel = [&](const QRectF& box) {
            const auto shown = texts_.shown(font, label, box);
            const auto draw = [&](QPainter& on) {
                on.setPen(labelPen);
                texts_.draw(on, font, label, box);
            };
            if (!historygraph::pieceFits(shown.ink, rowTop)) {
                draw(painter);
                return;
            }
            PieceKey key;
            key << 'l' << shown.serial << labelPen.rgba();
            drawPiece(painter, key, x, shown.ink, rowTop, ground, draw);
        };
        if (const auto who = last.originLabel()) {
            const QString chipText = QString::fromStdString(*who);
            const double chip = std::min(texts_.width(TextFont::chip, chipText) + 10, 140.0);
            const double room = width - x - chip - timeWidth - 30;
            drawLabel(QRectF(x, y - 8, std::max(room, 0.0), 16));
            const double chipX = x + std::min(texts_.width(font, label), room) + 8;
            const QRectF chipRect(chipX, y - 8, chip, 16);
            const QRectF inner = chipRect.adjusted(5, 1.5, -5, -1.5);
            const QColor fill = paletteColor(p.accent, 0.15);
            const auto shown = texts_.shown(TextFont::chip, chipText, inner);
            const auto drawChip = [&](QPainter& on) {
                QPainterPath capsule;
                capsule.addRoundedRect(chipRect, 5, 5);
                on.fillPath(capsule, fill);
                on.setPen(accent);
                texts_.draw(on, TextFont::chip, chipText, inner);
            };
            const QRectF piece = shown.ink.united(chipRect.adjusted(-1, -1, 1, 1));
            if (historygraph::pieceFits(piece, rowTop)) {
                PieceKey key;
                key << 'c' << shown.serial << chip << fill.rgba() << accent.rgba();
                drawPiece(painter, key, chipX, piece, rowTop, ground, drawChip);
            } else {
                drawChip(painter);
            }
        } else {
            const double room = std::max(width - x - timeWidth - 24, 0.0);
            drawLabel(QRectF(x, y - 8, room, 16));
        }
        const QColor timePen = paletteColor(p.dim);
        const QPointF timeAt(width - timeWidth - 12, y - 7);
        RowTexts::TimePart parts[2];
        if (ground && texts_.timeParts(time, timeAt, parts[0], parts[1]) &&
            historygraph::pieceFits(parts[0].area, rowTop) && historygraph::pieceFits(parts[1].area, rowTop)) {
            for (const RowTexts::TimePart& part : parts) {
                PieceKey key;
                key << 't' << part.from << timeAt.y() - rowTop << timePen.rgba();
                key.add(time.constData() + part.from, int(sizeof(QChar)) * (part.to - part.from));
                // Laid out from the part's first glyph, which the characters before it do not move.
                const double anchor = timeAt.x() + texts_.timeGlyphX(part.from);
                drawPiece(painter, key, anchor, part.area, rowTop, ground,
                          [&](QPainter& on) {
                              on.setPen(timePen);
                              texts_.drawTimeGlyphs(on, timeAt, part.from, part.to);
                          });
            }
        } else {
            painter.setPen(timePen);
            texts_.drawTime(painter, time, timeAt);
        }
    }
}

QRgb HistoryGraphView::blended(QRgb ground, const QColor& over) {
    const auto key = std::make_pair(ground, over.rgba());
    if (const auto found = blends_.find(key); found != blends_.end()) return found->second;
    if (blends_.size() > 64) blends_.clear();
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(QColor::fromRgba(ground));
    QPainter on(&pixel);
    on.fillRect(QRectF(0, 0, 1, 1), over);
    on.end();
    return blends_.emplace(key, pixel.pixel(0, 0)).first->second;
}

void HistoryGraphView::drawNode(QPainter& painter, NodeKind kind, QPointF centre, const QColor& color,
                                const QColor& ring) {
    const auto draw = [&](QPainter& on, QPointF at) {
        const double node = kind == NodeKind::head ? 11 : kind == NodeKind::run ? 9 : 7;
        const QRectF nodeRect(at.x() - node / 2, at.y() - node / 2, node, node);
        on.setRenderHint(QPainter::Antialiasing);
        on.setPen(Qt::NoPen);
        on.setBrush(color);
        if (kind == NodeKind::run) on.drawRoundedRect(nodeRect, 2, 2);
        else on.drawEllipse(nodeRect);
        if (kind == NodeKind::head) {
            on.setBrush(Qt::NoBrush);
            on.setPen(QPen(ring, 1.5));
            on.drawEllipse(nodeRect.adjusted(-4, -4, 4, 4));
        }
    };
    // A node is one of three shapes in a colour, centred on whole points: drawn once and copied.
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (!onWholePixels(painter, centre.x(), centre.y())) {
        draw(painter, centre);
        return;
    }
    const auto key = std::make_tuple(int(kind), color.rgba(), ring.rgba(), int(ratio));
    // Only the head's ring reaches past 6 points from the centre: the others blend a picture a
    // quarter the size, its border as transparent as the rest was.
    const double side = kind == NodeKind::head ? 24 : 12;
    auto found = nodeImages_.find(key);
    if (found == nodeImages_.end()) {
        if (nodeImages_.size() > 64) nodeImages_.clear();
        QImage image(int(side * ratio), int(side * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter on(&image);
        draw(on, QPointF(side / 2, side / 2));
        on.end();
        found = nodeImages_.emplace(key, std::move(image)).first;
    }
    painter.drawImage(QPointF(centre.x() - side / 2, centre.y() - side / 2), found->second);
}

bool HistoryGraphView::onWholePixels(const QPainter& painter, double x, double y) {
    const QTransform& transform = painter.deviceTransform();
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    return transform.type() <= QTransform::TxTranslate && ratio == std::floor(ratio) && x == std::floor(x) &&
           y == std::floor(y) && transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy());
}

void HistoryGraphView::drawCurve(QPainter& painter, const Curve& curve, const QColor& color) {
    const auto stroke = [&](QPainter& on, double xp, double xc, double yp) {
        QPainterPath path(QPointF(xp, yp));
        path.cubicTo(QPointF(xp, yp + 16.8), QPointF(xc, yp + 8.4), QPointF(xc, yp + 23.8));
        on.setRenderHint(QPainter::Antialiasing);
        on.strokePath(path, QPen(color, 1.6, Qt::SolidLine, Qt::FlatCap));
    };
    // Every curve between the same two lanes has the same shape, and lanes and rows sit on
    // whole points: drawn once into an image and copied, unless the painter would not keep
    // it on whole pixels.
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (!onWholePixels(painter, curve.xp, curve.yp) || curve.xc != std::floor(curve.xc)) {
        stroke(painter, curve.xp, curve.xc, curve.yp);
        return;
    }
    const double left = std::min(curve.xp, curve.xc) - 2, right = std::max(curve.xp, curve.xc) + 2;
    const auto key = std::make_tuple(int(curve.xp - left), int(curve.xc - left), color.rgba(), int(ratio));
    auto found = curveImages_.find(key);
    if (found == curveImages_.end()) {
        if (curveImages_.size() > 512) curveImages_.clear();
        QImage image(int((right - left) * ratio), int(27 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter on(&image);
        stroke(on, curve.xp - left, curve.xc - left, 1);
        on.end();
        found = curveImages_.emplace(key, std::move(image)).first;
    }
    painter.drawImage(QPointF(left, curve.yp - 1), found->second);
}

// ---------------------------------------------------------------- row texts

HistoryGraphView::RowTexts::RowTexts()
    : fonts_{controlFont(12), controlFont(12, QFont::DemiBold), controlFont(10.5, QFont::DemiBold),
             controlFont(10, QFont::DemiBold), controlFont(10.5)},
      metrics_{QFontMetricsF(fonts_[0]), QFontMetricsF(fonts_[1]), QFontMetricsF(fonts_[2]), QFontMetricsF(fonts_[3]),
               QFontMetricsF(fonts_[4])} {}

const HistoryGraphView::RowTexts::Prepared& HistoryGraphView::RowTexts::prepared(TextFont font, const QString& text,
                                                                                 double room) {
    // Keyed by the text itself, not by row: the same labels, clients and minutes come back all
    // over a long history, and the key stays right whatever the index does. A text that fits
    // is kept once, whatever room it was shown in.
    const int f = int(font);
    QHash<QString, Prepared>& fitting = fitting_[f];
    auto found = fitting.constFind(text);
    if (found == fitting.constEnd()) {
        if (fitting.size() > 4096) fitting.clear();
        found = fitting.insert(text, make(font, text));
    }
    if (room < 0 || found->width <= room) return *found;
    QString key;
    key.reserve(text.size() + 16);
    key += QChar(u'0' + f);
    key += QString::number(room, 'g', 10);
    key += QChar(0x1f);
    key += text;
    if (const auto elided = prepared_.constFind(key); elided != prepared_.constEnd()) return *elided;
    if (prepared_.size() > 4096) prepared_.clear();
    return *prepared_.insert(key, make(font, metrics_[f].elidedText(text, Qt::ElideRight, room)));
}

HistoryGraphView::RowTexts::Prepared HistoryGraphView::RowTexts::make(TextFont font, const QString& shown) {
    const int f = int(font);
    // One layout gives both the glyphs and the width: shaping is what costs.
    Prepared entry{QStaticText(shown), 0, {}, ++serials_};
    entry.text.setTextFormat(Qt::PlainText);
    entry.text.setPerformanceHint(QStaticText::AggressiveCaching);
    entry.text.prepare(QTransform(), fonts_[f]);
    entry.width = entry.text.size().width();
    // Bearings, marks and antialiasing may reach past the advance: a pixel more all round.
    entry.ink = metrics_[f].boundingRect(shown).translated(0, metrics_[f].ascent()).adjusted(-1, -1, 1, 1);
    return entry;
}

const HistoryGraphView::RowTexts::Prepared& HistoryGraphView::RowTexts::metrics(TextFont font, const QString& text) {
    return prepared(font, text, -1);
}

double HistoryGraphView::RowTexts::width(TextFont font, const QString& text) { return metrics(font, text).width; }

QPointF HistoryGraphView::RowTexts::origin(TextFont font, const QRectF& box) const {
    // Left-aligned and centred in the box's height on one line.
    return {box.left(), box.top() + (box.height() - metrics_[int(font)].height()) / 2};
}

void HistoryGraphView::RowTexts::draw(QPainter& painter, TextFont font, const QString& text, const QRectF& box) {
    // Elided at the end to the box's width.
    const Prepared& shown = prepared(font, text, std::max(box.width(), 0.0));
    painter.setFont(fonts_[int(font)]);
    painter.drawStaticText(origin(font, box), shown.text);
}

HistoryGraphView::RowTexts::Shown HistoryGraphView::RowTexts::shown(TextFont font, const QString& text,
                                                                    const QRectF& box) {
    const Prepared& shown = prepared(font, text, std::max(box.width(), 0.0));
    return {shown.serial, shown.ink.translated(origin(font, box))};
}

void HistoryGraphView::RowTexts::drawAt(QPainter& painter, TextFont font, const QString& text, const QPointF& topLeft) {
    painter.setFont(fonts_[int(font)]);
    painter.drawStaticText(topLeft, metrics(font, text).text);
}

void HistoryGraphView::RowTexts::beginPaint(const QLocale& locale) {
    // The zone is read once per paint: converting each time through the C library's local
    // time looks the zone file up again every time.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (locale == timeLocale_ && zone == zoneID_ && !times_.isEmpty()) return;
    times_.clear();
    offsetFrom_ = offsetUntil_ = 0;
    timeLocale_ = locale;
    zoneID_ = zone;
    zone_ = QTimeZone::systemTimeZone();
    // Many short formats show no seconds: then one text serves a whole minute.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    byMinute_ = !format.contains(u's') && !format.contains(u'z');
}

bool HistoryGraphView::RowTexts::timeGlyphs(const QString& text, double& width) {
    // A time has a different text on nearly every row, so it is not laid out: its characters'
    // glyphs and advances are looked up once each and placed side by side. A character the
    // font lacks sends the text the ordinary way.
    // The same text again (its time's width was asked just before it is drawn) is placed already.
    if (!runText_.isNull() && text == runText_) {
        width = runWidth_;
        return runPlaced_;
    }
    runText_ = text;
    runPlaced_ = placeTimeGlyphs(text, width);
    runWidth_ = width;
    return runPlaced_;
}

bool HistoryGraphView::RowTexts::placeTimeGlyphs(const QString& text, double& width) {
    if (!timeFont_.isValid()) timeFont_ = QRawFont::fromFont(fonts_[int(TextFont::time)]);
    runIndexes_.clear();
    runPositions_.clear();
    runInks_.clear();
    width = 0;
    for (const QChar c : text) {
        auto found = timeGlyphs_.constFind(c.unicode());
        if (found == timeGlyphs_.constEnd()) {
            const auto indexes = timeFont_.glyphIndexesForString(QString(c));
            if (indexes.size() != 1 || indexes[0] == 0) return false;
            const auto advances = timeFont_.advancesForGlyphIndexes(indexes);
            found = timeGlyphs_.insert(c.unicode(), {indexes[0], advances.value(0).x(),
                                                     timeFont_.boundingRect(indexes[0]).adjusted(-2, -2, 2, 2)});
        }
        runIndexes_.push_back(found->index);
        runPositions_.push_back(QPointF(width, 0));
        runInks_.push_back(found->ink.translated(width, 0));
        width += found->advance;
    }
    return true;
}

bool HistoryGraphView::RowTexts::timeParts(const QString& text, const QPointF& topLeft, TimePart& first,
                                           TimePart& second) {
    double width = 0;
    if (!timeGlyphs(text, width)) return false;
    const int count = int(text.size());
    int split = count;
    while (split > 0 && !text[split - 1].isDigit()) --split;
    while (split > 0 && text[split - 1].isDigit()) --split;
    if (split <= 0 || split >= count) return false;
    const QPointF origin(topLeft.x(), topLeft.y() + metrics_[int(TextFont::time)].ascent());
    QRectF head, tail;
    for (int i = 0; i < count; ++i) (i < split ? head : tail) |= runInks_[i].translated(origin);
    // The boundary is a whole pixel no later than any pixel of the last digits; glyphs before
    // them that reach past it are drawn in the second picture too.
    const double boundary = std::floor(tail.left());
    if (!(head.left() < boundary)) return false;
    int from = split;
    for (int i = split - 1; i >= 0; --i)
        if (runInks_[i].translated(origin).right() > boundary) from = i;
    first = {0, split, QRectF(QPointF(head.left(), std::min(head.top(), tail.top())),
                              QPointF(boundary, std::max(head.bottom(), tail.bottom())))};
    second = {from, count, QRectF(QPointF(boundary, first.area.top()),
                                  QPointF(std::max(head.right(), tail.right()), first.area.bottom()))};
    return true;
}

void HistoryGraphView::RowTexts::drawTimeGlyphs(QPainter& painter, const QPointF& topLeft, int from, int to) {
    QGlyphRun run;
    run.setRawFont(timeFont_);
    run.setGlyphIndexes(runIndexes_.mid(from, to - from));
    run.setPositions(runPositions_.mid(from, to - from));
    painter.drawGlyphRun(QPointF(topLeft.x(), topLeft.y() + metrics_[int(TextFont::time)].ascent()), run);
}

double HistoryGraphView::RowTexts::timeWidth(const QString& text) {
    double width = 0;
    return timeGlyphs(text, width) ? width : this->width(TextFont::time, text);
}

void HistoryGraphView::RowTexts::drawTime(QPainter& painter, const QString& text, const QPointF& topLeft) {
    double width = 0;
    if (!timeGlyphs(text, width)) {
        drawAt(painter, TextFont::time, text, topLeft);
        return;
    }
    QGlyphRun run;
    run.setRawFont(timeFont_);
    run.setGlyphIndexes(runIndexes_);
    run.setPositions(runPositions_);
    painter.drawGlyphRun(QPointF(topLeft.x(), topLeft.y() + metrics_[int(TextFont::time)].ascent()), run);
}

QString HistoryGraphView::RowTexts::time(std::int64_t seconds) {
    const QLocale& locale = timeLocale_;
    // The zone's offset holds from one of its transitions to the next: looked up once for each
    // such span rather than for every step (a conversion through the zone costs many times the
    // rest). A zone without transitions is converted each time.
    QTime time;
    // Within some thirty thousand years of 1970, so adding the offset cannot overflow.
    constexpr std::int64_t reach = std::int64_t(1) << 40;
    if (offsetFrom_ <= seconds && seconds < offsetUntil_ && seconds > -reach && seconds < reach) {
        const std::int64_t local = seconds + offset_;
        time = QTime::fromMSecsSinceStartOfDay(int(((local % 86400) + 86400) % 86400 * 1000));
    } else {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, zone_);
        time = at.time();
        if (at.isValid() && zone_.hasTransitions()) {
            // Before the first transition and after the last, the offset holds for good.
            const auto before = zone_.previousTransition(at.addSecs(1));
            const auto after = zone_.nextTransition(at);
            offsetFrom_ = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch()
                                                 : std::numeric_limits<std::int64_t>::min();
            offsetUntil_ = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch()
                                                 : std::numeric_limits<std::int64_t>::max();
            offset_ = at.offsetFromUtc();
            // Only a span that holds the step and agrees with its own conversion is kept.
            if (!(offsetFrom_ <= seconds && seconds < offsetUntil_) ||
                (before.atUtc.isValid() && before.offsetFromUtc != offset_))
                offsetFrom_ = offsetUntil_ = 0;
        }
    }
    const int key = byMinute_ ? time.hour() * 60 + time.minute() : time.msecsSinceStartOfDay();
    if (const auto found = times_.constFind(key); found != times_.constEnd()) return *found;
    if (times_.size() > 4096) times_.clear();
    return *times_.insert(key, locale.toString(time, QLocale::ShortFormat));
}

void HistoryGraphView::press(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const int count = clicks_.press(*event);
    if (clicks_.repeated()) return; // the double-click event of a press already handled
    const auto row = historymap::rowAt(event->position().y(), int(index.rows().size()));
    if (!row) return;
    if (count == 2) {
        if (onActivate) onActivate(*row);
    } else if (onSelect) {
        onSelect(*row);
    }
}

void HistoryGraphView::mousePressEvent(QMouseEvent* event) { press(event); }
void HistoryGraphView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void HistoryGraphView::keyPressEvent(QKeyEvent* event) {
    const int count = int(index.rows().size());
    const int current = selectedRow.value_or(index.headRow().value_or(0));
    const bool command = event->modifiers() & Qt::ControlModifier;
    int target = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onActivate) onActivate(current);
        return;
    case Qt::Key_Down:
        target = command ? count - 1 : current + 1;
        break;
    case Qt::Key_Up:
        target = command ? 0 : std::max(current - 1, 0);
        break;
    case Qt::Key_H:
        if (!(event->modifiers() & Qt::ShiftModifier) && index.headRow()) {
            target = *index.headRow();
            break;
        }
        QWidget::keyPressEvent(event);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (count == 0) return; // nothing to select
    target = std::clamp(target, 0, count - 1);
    if (onSelect) onSelect(target);
    // One row above and one below the target stay in view.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureVisible(0, int(historymap::rowCentre(target)), 0, 42);
            break;
        }
}

void HistoryGraphView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Posted, so the keys work as soon as the window is up; nothing happens once it is gone.
    QPointer<HistoryGraphView> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->window() && guard->isVisible()) guard->setFocus(Qt::OtherFocusReason);
    });
}

// ---------------------------------------------------------------- scroller

HistoryGraphScroller::HistoryGraphScroller(QWidget* parent)
    : QWidget(parent), graph_(new HistoryGraphView), scroll_(new QScrollArea(this)), minimap_(new HistoryMinimap(this)) {
    setObjectName(QStringLiteral("historyGraphScroller"));
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(graph_);
    scroll_->viewport()->installEventFilter(this);
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &HistoryGraphScroller::updateMinimap);
    connect(bar, &QScrollBar::rangeChanged, this, &HistoryGraphScroller::updateMinimap);
    QPointer<HistoryGraphScroller> guard(this);
    minimap_->onJump = [guard](double fraction) {
        if (!guard) return;
        const double viewport = guard->scroll_->viewport()->height();
        guard->scroll_->verticalScrollBar()->setValue(
            int(historymap::jumpScrollTarget(fraction, viewport, guard->graph_->height())));
    };
}

void HistoryGraphScroller::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    scroll_->setGeometry(0, 0, std::max(w - int(historymap::minimapWidth), 0), h);
    minimap_->setGeometry(std::max(w - int(historymap::minimapWidth), 0), 0, int(historymap::minimapWidth), h);
    reload();
}

bool HistoryGraphScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The graph keeps the viewport's width, and its height while the rows are fewer.
        const QSize viewport = scroll_->viewport()->size();
        const int height = int(historymap::graphHeight(viewport.height(), int(graph_->index.rows().size())));
        if (graph_->size() != QSize(viewport.width(), height)) graph_->resize(viewport.width(), height);
        updateMinimap();
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryGraphScroller::reload() {
    const QSize viewport = scroll_->viewport()->size();
    graph_->resize(viewport.width(), int(historymap::graphHeight(viewport.height(), int(graph_->index.rows().size()))));
    graph_->update();
    minimap_->index = graph_->index;
    minimap_->update();
    updateMinimap();
}

HistoryIndex HistoryGraphScroller::advance(HistoryIndex current, const std::vector<HistoryEntry>& entries,
                                           const std::string& head, bool collapseRuns, bool earlierUnchanged) {
    graph_->index = HistoryIndex();
    minimap_->index = HistoryIndex();
    HistoryIndex next = HistoryIndex::extended(std::move(current), entries, head, collapseRuns, earlierUnchanged);
    graph_->index = next;
    return next;
}

void HistoryGraphScroller::scrollToRow(int row) {
    scroll_->verticalScrollBar()->setValue(
        int(historymap::rowScrollTarget(row, scroll_->viewport()->height(), graph_->height())));
}

void HistoryGraphScroller::updateMinimap() {
    const double top = scroll_->verticalScrollBar()->value();
    const double document = std::max(graph_->height(), 1);
    const auto fraction =
        historymap::visibleFraction(top, top + scroll_->viewport()->height(), document);
    minimap_->setVisibleRange(fraction.lower, fraction.upper);
}

void HistoryGraphScroller::requestScroll(int row, std::function<void()> served) {
    QPointer<HistoryGraphScroller> guard(this);
    QTimer::singleShot(0, this, [guard, row, served = std::move(served)] {
        if (!guard) return;
        guard->scrollToRow(row);
        if (served) served();
    });
}

} // namespace quorl::studio
