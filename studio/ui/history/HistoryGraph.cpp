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
#include <tuple>

#include "studio/model/theme/ThemeStore.h"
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

void HistoryGraphView::paintEvent(QPaintEvent* event) {
    using namespace historymap;
    QPainter painter(this);
    const auto& p = historygraph::colors();
    const QRectF dirty = event->rect();
    historygraph::fillInBands(painter, dirty, paletteColor(p.graphite));
    edgesDrawn_ = 0;
    const auto& rows = index.rows();
    const auto range = visibleRows(dirty.top(), dirty.bottom(), int(rows.size()));
    if (!range) return;
    const double width = this->width();

    for (int r = range->lo; r <= range->hi; ++r) {
        const QRectF band(0, rowHeight * r, width, rowHeight);
        if (selectedRow == r) painter.fillRect(band, paletteColor(p.accent, 0.2));
        else if (rows[std::size_t(r)].isHead()) painter.fillRect(band, paletteColor(p.raisedHigh));
        else if (isMatch(r)) painter.fillRect(band, paletteColor(p.accent, 0.08));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paletteColor(p.accent), dimEdge = paletteColor(p.dim, 0.7);
    std::vector<Curve> onPathCurves, offPathCurves;
    const double top = rowHeight * range->lo, bottom = rowHeight * (range->hi + 1);
    // Lanes past the twelfth share one x, so a long history stacks hundreds of edges on the same
    // few columns, most of them passing right through the rows painted. A column with one such
    // edge is filled whole, once; the shorter spans of the others are joined and filled once.
    constexpr int columns = 12;
    bool throughColumn[2][columns] = {};
    // Every row is visited, but a path is built only for an edge that reaches the range.
    const auto& links = index.links();
    for (int r = 0; r < int(links.size()); ++r) {
        const auto& row = links[std::size_t(r)];
        const int parent = row.parentRow;
        if (parent < 0 || !edgeReaches(r, parent, *range)) continue;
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

    // The current path over the others. A vertical line needs no antialiasing, and the
    // rasteriser's antialiased path for a thin rectangle costs a hundred times the plain fill.
    std::sort(straights_.begin(), straights_.end(), [](const Straight& a, const Straight& b) {
        return std::tie(a.onPath, a.column, a.from) < std::tie(b.onPath, b.column, b.from);
    });
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::size_t i = 0;
    for (const bool onPath : {false, true}) {
        const QColor& color = onPath ? accent : dimEdge;
        for (int c = 0; c < columns; ++c)
            if (throughColumn[onPath][c])
                historygraph::fillInBands(painter, QRectF(nodeX(c) - 0.8, top, 1.6, bottom - top), color);
        for (; i < straights_.size() && straights_[i].onPath == onPath;) {
            const Straight first = straights_[i];
            double to = first.to;
            std::size_t j = i + 1;
            for (; j < straights_.size() && straights_[j].onPath == first.onPath &&
                   straights_[j].column == first.column && straights_[j].from <= to;
                 ++j)
                to = std::max(to, straights_[j].to);
            if (!throughColumn[onPath][first.column])
                historygraph::fillInBands(painter, QRectF(nodeX(first.column) - 0.8, first.from, 1.6, to - first.from),
                                          color);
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
        const double y = rowCentre(r);
        const bool head = row.isHead();

        const NodeKind kind = head ? NodeKind::head : row.entries().size() > 1 ? NodeKind::run : NodeKind::single;
        drawNode(painter, kind, QPointF(nodeX(row.lane), y), row.onCurrentPath ? accent : paletteColor(p.dim),
                 paletteColor(p.accent, 0.35));

        double x = column;
        if (last.checkpoint) {
            const QString text = QStringLiteral("\u2691 ") + QString::fromStdString(*last.checkpoint);
            const double badge = std::min(texts_.width(TextFont::badge, text) + 12, 200.0);
            const QRectF badgeRect(x, y - 8, badge, 16);
            QPainterPath capsule;
            capsule.addRoundedRect(badgeRect, 5, 5);
            painter.fillPath(capsule, paletteColor(p.muteAmber, 0.16));
            painter.setPen(paletteColor(p.muteAmber));
            const QRectF inner = badgeRect.adjusted(6, 1.5, -6, -1.5);
            texts_.draw(painter, TextFont::badge, text, inner);
            x += badge + 8;
        }

        const QString time = texts_.time(last.date.time_since_epoch().count());
        const double timeWidth = texts_.timeWidth(time);
        const QString label = QString::fromStdString(row.label());
        const TextFont font = head ? TextFont::head : TextFont::label;
        painter.setPen(paletteColor(row.onCurrentPath ? p.silver : p.muted));
        if (const auto who = last.originLabel()) {
            const QString chipText = QString::fromStdString(*who);
            const double chip = std::min(texts_.width(TextFont::chip, chipText) + 10, 140.0);
            const double room = width - x - chip - timeWidth - 30;
            texts_.draw(painter, font, label, QRectF(x, y - 8, std::max(room, 0.0), 16));
            const double chipX = x + std::min(texts_.width(font, label), room) + 8;
            const QRectF chipRect(chipX, y - 8, chip, 16);
            QPainterPath capsule;
            capsule.addRoundedRect(chipRect, 5, 5);
            painter.fillPath(capsule, paletteColor(p.accent, 0.15));
            painter.setPen(accent);
            texts_.draw(painter, TextFont::chip, chipText, chipRect.adjusted(5, 1.5, -5, -1.5));
        } else {
            const double room = std::max(width - x - timeWidth - 24, 0.0);
            texts_.draw(painter, font, label, QRectF(x, y - 8, room, 16));
        }
        painter.setPen(paletteColor(p.dim));
        texts_.drawTime(painter, time, QPointF(width - timeWidth - 12, y - 7));
    }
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
    auto found = nodeImages_.find(key);
    if (found == nodeImages_.end()) {
        if (nodeImages_.size() > 64) nodeImages_.clear();
        QImage image(int(24 * ratio), int(24 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter on(&image);
        draw(on, QPointF(12, 12));
        on.end();
        found = nodeImages_.emplace(key, std::move(image)).first;
    }
    painter.drawImage(QPointF(centre.x() - 12, centre.y() - 12), found->second);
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
    const bool fits = room < 0 || metrics(font, text).width <= room;
    QString key;
    key.reserve(text.size() + 16);
    key += QChar(u'0' + f);
    if (!fits) key += QString::number(room, 'g', 10);
    key += QChar(0x1f);
    key += text;
    if (const auto found = prepared_.constFind(key); found != prepared_.constEnd()) return *found;
    if (prepared_.size() > 4096) prepared_.clear();
    const QString shown = fits ? text : metrics_[f].elidedText(text, Qt::ElideRight, room);
    // One layout gives both the glyphs and the width: shaping is what costs.
    Prepared entry{QStaticText(shown), 0};
    entry.text.setTextFormat(Qt::PlainText);
    entry.text.setPerformanceHint(QStaticText::AggressiveCaching);
    entry.text.prepare(QTransform(), fonts_[f]);
    entry.width = entry.text.size().width();
    return *prepared_.insert(key, entry);
}

const HistoryGraphView::RowTexts::Prepared& HistoryGraphView::RowTexts::metrics(TextFont font, const QString& text) {
    return prepared(font, text, -1);
}

double HistoryGraphView::RowTexts::width(TextFont font, const QString& text) { return metrics(font, text).width; }

void HistoryGraphView::RowTexts::draw(QPainter& painter, TextFont font, const QString& text, const QRectF& box) {
    // Left-aligned and centred in the box's height on one line, elided at the end to its width.
    const Prepared& shown = prepared(font, text, std::max(box.width(), 0.0));
    const int f = int(font);
    painter.setFont(fonts_[f]);
    painter.drawStaticText(QPointF(box.left(), box.top() + (box.height() - metrics_[f].height()) / 2), shown.text);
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
    if (!timeFont_.isValid()) timeFont_ = QRawFont::fromFont(fonts_[int(TextFont::time)]);
    runIndexes_.clear();
    runPositions_.clear();
    width = 0;
    for (const QChar c : text) {
        auto found = timeGlyphs_.constFind(c.unicode());
        if (found == timeGlyphs_.constEnd()) {
            const auto indexes = timeFont_.glyphIndexesForString(QString(c));
            if (indexes.size() != 1 || indexes[0] == 0) return false;
            const auto advances = timeFont_.advancesForGlyphIndexes(indexes);
            found = timeGlyphs_.insert(c.unicode(), {indexes[0], advances.value(0).x()});
        }
        runIndexes_.push_back(found->index);
        runPositions_.push_back(QPointF(width, 0));
        width += found->advance;
    }
    return true;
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
    const QTime time = QDateTime::fromSecsSinceEpoch(seconds, zone_).time();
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
