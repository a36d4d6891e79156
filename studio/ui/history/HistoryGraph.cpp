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
#include <QTimer>

#include <algorithm>
#include <tuple>

#include "studio/model/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/history/HistoryMapGeometry.h"

namespace quorl::studio {
namespace historygraph {

const Palette& colors() { return ThemeStore::shared().palette(); }

// Qt's raster engine hands fills taller than a few dozen rows to its thread pool, whose
// handoffs cost far more than the fill of a viewport or a strip: tall fills go in bands.
void fillInBands(QPainter& painter, const QRectF& rect, const QColor& color) {
    constexpr double band = 48;
    for (double top = rect.top(); top < rect.bottom(); top += band)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
}

QString shortTime(const HistoryEntry& entry) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(entry.date.time_since_epoch().count());
    return QLocale::system().toString(when.time(), QLocale::ShortFormat);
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
    // Every row is visited, but a path is built only for an edge that reaches the range.
    for (const auto& row : rows) {
        if (!row.parentRow || !edgeReaches(row.index, *row.parentRow, *range)) continue;
        const int parent = *row.parentRow;
        const double xp = nodeX(rows[std::size_t(parent)].lane), xc = nodeX(row.lane);
        const double yp = rowCentre(parent), yc = rowCentre(row.index);
        // The straight part is the 1.6-wide line filled in bands, and only across the rows
        // painted: a tall stroke goes through the raster engine's thread pool, whose handoffs
        // cost many times the line itself.
        const double top = rowHeight * range->lo, bottom = rowHeight * (range->hi + 1);
        double straightFrom = yp;
        if (xp != xc) {
            straightFrom = yp + 23.8;
            if (yp < bottom && straightFrom > top) {
                QPainterPath curve(QPointF(xp, yp));
                curve.cubicTo(QPointF(xp, yp + 16.8), QPointF(xc, yp + 8.4), QPointF(xc, straightFrom));
                painter.strokePath(curve, QPen(row.onCurrentPath ? accent : dimEdge, 1.6, Qt::SolidLine, Qt::FlatCap));
            }
        }
        const double from = std::max(straightFrom, top), to = std::min(yc, bottom);
        if (from < to) straights_.push_back({row.onCurrentPath, xc, from, to});
        ++edgesDrawn_;
    }
    // Lanes past the twelfth share one x, so a long history stacks hundreds of edges on the same
    // few columns: each column's spans are joined and filled once, the current path over the
    // others. A vertical line needs no antialiasing, and the rasteriser's antialiased path for a
    // thin rectangle costs a hundred times the plain fill.
    std::sort(straights_.begin(), straights_.end(), [](const Straight& a, const Straight& b) {
        return std::tie(a.onPath, a.x, a.from) < std::tie(b.onPath, b.x, b.from);
    });
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t i = 0; i < straights_.size();) {
        const Straight first = straights_[i];
        double to = first.to;
        std::size_t j = i + 1;
        for (; j < straights_.size() && straights_[j].onPath == first.onPath && straights_[j].x == first.x &&
               straights_[j].from <= to;
             ++j)
            to = std::max(to, straights_[j].to);
        historygraph::fillInBands(painter, QRectF(first.x - 0.8, first.from, 1.6, to - first.from),
                                  first.onPath ? accent : dimEdge);
        i = j;
    }
    straights_.clear();
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QFont badgeFont = controlFont(10.5, QFont::DemiBold), chipFont = controlFont(10, QFont::DemiBold);
    const QFont timeFont = controlFont(10.5), labelFont = controlFont(12), headFont = controlFont(12, QFont::DemiBold);
    const QFontMetricsF badgeMetrics(badgeFont), chipMetrics(chipFont), timeMetrics(timeFont);
    const double column = textColumn(index.laneCount());
    for (int r = range->lo; r <= range->hi; ++r) {
        const auto& row = rows[std::size_t(r)];
        const HistoryEntry& last = row.entries().back();
        const double y = rowCentre(r);
        const bool head = row.isHead();

        const double node = head ? 11 : row.entries().size() > 1 ? 9 : 7;
        const QRectF nodeRect(nodeX(row.lane) - node / 2, y - node / 2, node, node);
        const QColor nodeColor = row.onCurrentPath ? accent : paletteColor(p.dim);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nodeColor);
        if (row.entries().size() > 1) painter.drawRoundedRect(nodeRect, 2, 2);
        else painter.drawEllipse(nodeRect);
        if (head) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(paletteColor(p.accent, 0.35), 1.5));
            painter.drawEllipse(nodeRect.adjusted(-4, -4, 4, 4));
        }

        double x = column;
        if (last.checkpoint) {
            const QString text = QStringLiteral("\u2691 ") + QString::fromStdString(*last.checkpoint);
            const double badge = std::min(badgeMetrics.horizontalAdvance(text) + 12, 200.0);
            const QRectF badgeRect(x, y - 8, badge, 16);
            QPainterPath capsule;
            capsule.addRoundedRect(badgeRect, 5, 5);
            painter.fillPath(capsule, paletteColor(p.muteAmber, 0.16));
            painter.setFont(badgeFont);
            painter.setPen(paletteColor(p.muteAmber));
            const QRectF inner = badgeRect.adjusted(6, 1.5, -6, -1.5);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             badgeMetrics.elidedText(text, Qt::ElideRight, inner.width()));
            x += badge + 8;
        }

        const QString time = historygraph::shortTime(last);
        const double timeWidth = timeMetrics.horizontalAdvance(time);
        const QString label = QString::fromStdString(row.label());
        const QFont& font = head ? headFont : labelFont;
        const QFontMetricsF labelMetrics(font);
        painter.setFont(font);
        painter.setPen(paletteColor(row.onCurrentPath ? p.silver : p.muted));
        if (const auto who = last.originLabel()) {
            const QString chipText = QString::fromStdString(*who);
            const double chip = std::min(chipMetrics.horizontalAdvance(chipText) + 10, 140.0);
            const double room = width - x - chip - timeWidth - 30;
            painter.drawText(QRectF(x, y - 8, std::max(room, 0.0), 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             labelMetrics.elidedText(label, Qt::ElideRight, std::max(room, 0.0)));
            const double chipX = x + std::min(labelMetrics.horizontalAdvance(label), room) + 8;
            const QRectF chipRect(chipX, y - 8, chip, 16);
            QPainterPath capsule;
            capsule.addRoundedRect(chipRect, 5, 5);
            painter.fillPath(capsule, paletteColor(p.accent, 0.15));
            painter.setFont(chipFont);
            painter.setPen(accent);
            const QRectF inner = chipRect.adjusted(5, 1.5, -5, -1.5);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             chipMetrics.elidedText(chipText, Qt::ElideRight, inner.width()));
        } else {
            const double room = std::max(width - x - timeWidth - 24, 0.0);
            painter.drawText(QRectF(x, y - 8, room, 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             labelMetrics.elidedText(label, Qt::ElideRight, room));
        }
        painter.setFont(timeFont);
        painter.setPen(paletteColor(p.dim));
        painter.drawText(QPointF(width - timeWidth - 12, y - 7 + timeMetrics.ascent()), time);
    }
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
                                           const std::string& head, bool collapseRuns) {
    graph_->index = HistoryIndex();
    minimap_->index = HistoryIndex();
    HistoryIndex next = HistoryIndex::extended(std::move(current), entries, head, collapseRuns);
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
