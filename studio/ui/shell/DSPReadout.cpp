/*
 * Draws the engine load readout and, on a left click, opens a popover listing the load of each
 * measured track. The readout is pushed along by the transport clock: dspChanged leads to
 * follow(), which notes new overloads and asks for a repaint, and the painting reads the figures
 * from the clock again. The track list pulls instead, rebuilding on session signals and on a poll
 * that runs between its show and hide events. Its rebuild() replaces rows_, which the row widget
 * reads through a reference when it next sizes or paints itself.
 */
#include "studio/ui/shell/DSPReadout.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "studio/model/session/Session.h"
#include "studio/model/document/TransportClock.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/theme/WindowPaint.h"

namespace quorl::studio {

namespace {

constexpr int rowHeight = 18, rowSpacing = 6;

// Both the stamping of an overload in follow() and its ageing in level() take the time from here,
// so a replaced clock moves both together and the difference stays meaningful.
std::chrono::steady_clock::time_point currentTime() {
    return DSPReadout::now ? DSPReadout::now() : std::chrono::steady_clock::now();
}

// The caller passes its own colour for the untroubled case because the bar and the text differ
// there, while both share the warning and overload colours.
QColor levelColor(DSPLevel level, const QColor& normal) {
    const ThemeColors& c = ThemeColors::current();
    return level == DSPLevel::overload ? c.clip : level == DSPLevel::warning ? c.muteAmber : normal;
}

} // namespace

// The painted rows of the track loads: dot, name, load bar and percentage.
class TrackLoadRows final : public QWidget {
public:
    explicit TrackLoadRows(TrackLoads& owner) : QWidget(&owner), owner_(owner) {}
    QSize sizeHint() const override {
        const int n = static_cast<int>(owner_.rows_.size());
        // Gaps lie between rows only, so three rows need 3 * 18 + 2 * 6 = 66. This must agree with
        // the step that paintEvent() adds to y, or the last row is cut off.
        return {256, n == 0 ? 0 : n * rowHeight + (n - 1) * rowSpacing};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = ThemeColors::current();
        const QFont name = controlFont(11), figure = controlFont(10.5, QFont::Normal, true);
        const qreal w = width();
        int y = 0;
        for (const TrackLoad& row : owner_.rows_) {
            const qreal mid = y + rowHeight / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(toQColor(owner_.session_.trackColor(row.track.id)));
            painter.drawEllipse(QPointF(3, mid), 3, 3);
            // Figure 44 wide at the trailing edge, the bar 60 wide 8 before it.
            const QRectF figureRect(w - 44, y, 44, rowHeight);
            const QRectF bar(figureRect.left() - 8 - 60, mid - 2, 60, 4);
            painter.setBrush(c.well);
            painter.drawRoundedRect(bar, 2, 2);
            painter.setBrush(trackLoadHigh(row.load) ? c.muteAmber : c.accent);
            painter.drawRoundedRect(QRectF(bar.left(), bar.top(), trackLoadBarWidth(row.load), 4), 2, 2);
            painter.setFont(name);
            painter.setPen(c.silver);
            // The name gets what the fixed columns leave. In a row 256 wide the figure starts at
            // 212, the bar at 144, and the name runs from 14 to 136, which is 122 wide.
            const QRectF nameRect(14, y, bar.left() - 8 - 14, rowHeight);
            // The name is bounded before it is elided, so the font metrics don't have to measure a
            // huge one.
            painter.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetricsF(name).elidedText(boundedText(row.track.name), Qt::ElideRight,
                                                            nameRect.width()));
            painter.setFont(figure);
            painter.setPen(c.muted);
            painter.drawText(figureRect, Qt::AlignVCenter | Qt::AlignRight,
                             QString::fromStdString(trackLoadText(row.load)));
            y += rowHeight + rowSpacing;
        }
    }

private:
    TrackLoads& owner_;
};

TrackLoads::TrackLoads(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("trackLoads"));
    const ThemeColors& c = ThemeColors::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    header_ = WindowPaint::plainLabel(QString(), 11, QFont::DemiBold, c.silver, this);
    rowsArea_ = new TrackLoadRows(*this);
    empty_ = WindowPaint::plainLabel(QStringLiteral("No tracks yet"), 11, QFont::Normal, c.dim, this);
    footer_ = WindowPaint::plainLabel(QStringLiteral("A track's share is its instrument and plug-ins. Tracks render side "
                                                     "by side, so shares can add up to more than the total."),
                                      10, QFont::Normal, c.dim, this);
    footer_->setWordWrap(true);
    column->addWidget(header_);
    column->addWidget(rowsArea_);
    column->addWidget(empty_);
    column->addWidget(footer_);
    // Less the 12 margin on each side this leaves 256, the width the rows report in their size
    // hint.
    setFixedWidth(280);
    connect(&session, &Session::stateChanged, this, &TrackLoads::rebuild);
    connect(&session, &Session::engineChanged, this, &TrackLoads::rebuild);
    // Track colours are looked up while painting, so a repaint is enough and the loads need not be
    // gathered again.
    connect(&session, &Session::trackColorsChanged, this, [this] { rowsArea_->update(); });
    rebuild();
}

QString TrackLoads::header() const { return header_->text(); }

void TrackLoads::rebuild() {
    std::vector<TrackLoad> measured;
    // A track for which no load is returned gets no row. The empty label therefore follows the
    // rows, not the number of tracks.
    for (const Track& track : session_.state().tracks.notes())
        if (const auto load = session_.tracks().trackDSPLoad(track.id)) measured.push_back({track, *load});
    rows_ = trackLoadRows(std::move(measured));
    header_->setText(QString::fromStdString(renderThreadsText(session_.tracks().renderThreads())));
    empty_->setVisible(rows_.empty());
    rowsArea_->setVisible(!rows_.empty());
    // A changed row count changes the height of the rows area. Its old hint is dropped here and
    // the layout is activated at once, so that adjustSize() below works with the new height rather
    // than the one from before.
    rowsArea_->updateGeometry();
    rowsArea_->update();
    if (layout() != nullptr) layout()->activate();
    adjustSize();
}

QSize TrackLoads::sizeHint() const { return QWidget::sizeHint(); }

// The poll doesn't run while the list is hidden, so the figures are brought up to date before the
// first one, which is half a second away.
void TrackLoads::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
    TimerService& timers = session_.timers();
    // The callback holds a guarded pointer, so a poll that arrives after the list has been deleted
    // does nothing.
    QPointer<TrackLoads> guard(this);
    refresh_ = Timer(timers, timers.poll(std::chrono::milliseconds(500), [guard] {
                         if (guard) guard->rebuild();
                     }));
}

// This ends the timed refresh only; the session signals still rebuild a hidden list.
void TrackLoads::hideEvent(QHideEvent* event) {
    refresh_.cancel();
    QWidget::hideEvent(event);
}

void TrackLoads::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::current().surface);
}

DSPReadout::DSPReadout(Session& session, TransportClock& transport, QWidget* parent)
    : QWidget(parent), session_(session), transport_(transport) {
    setObjectName(QStringLiteral("dspReadout"));
    setCursor(Qt::PointingHandCursor);
    // Starting from the current count keeps overloads from before this readout existed from being
    // taken for a fresh one. No overload time is set until the count rises.
    overloadsSeen_ = transport.dsp().overloads;
    // The help entry starts empty and has to exist before follow() runs, which fills it in.
    explained_ = Explained::attach(this, {});
    connect(&transport, &TransportClock::dspChanged, this, &DSPReadout::follow);
    follow();
}

void DSPReadout::follow() {
    const auto& dsp = transport_.dsp();
    if (dsp.overloads != overloadsSeen_) {
        // Only a rise is stamped. If the count falls, say from 5 to 0, the new value is just
        // adopted, so that the next step from 0 to 1 is seen as a rise again.
        if (overloadsSeen_ < dsp.overloads) lastOverloadAt_ = currentTime();
        overloadsSeen_ = dsp.overloads;
    }
    explained_->setEntry(explained(QString::fromStdString(dspExplanation(dsp.average, dsp.peak, dsp.overloads))));
    setAccessibleName(text());
    // The percentage and the compensation text can change width, so the size hint is renewed along
    // with the picture.
    updateGeometry();
    update();
}

// Worked out afresh on each call, because the age of the last overload grows even when the clock's
// figures stand still. Without an overload so far, the age is passed as empty rather than zero,
// which would mean one just now.
DSPLevel DSPReadout::level() const {
    std::optional<double> since;
    if (lastOverloadAt_) since = std::chrono::duration<double>(currentTime() - *lastOverloadAt_).count();
    return dspLevel(transport_.dsp().average, transport_.dsp().peak, since);
}

QString DSPReadout::text() const { return QString::fromStdString(dspText(transport_.dsp().average)); }
QString DSPReadout::pdc() const { return QString::fromStdString(pdcText(transport_.dsp().latencyFrames)); }
double DSPReadout::barWidth() const { return dspBarWidth(transport_.dsp().average); }

QSize DSPReadout::sizeHint() const {
    const QFontMetricsF metrics(controlFont(10.5, QFont::Normal, true));
    // Bar, gap and text, in step with paintEvent(), where the text starts at 34 + 5 = 39. A change
    // to one needs the same change in the other.
    qreal w = 34 + 5 + metrics.horizontalAdvance(text());
    if (!pdc().isEmpty()) w += 5 + metrics.horizontalAdvance(pdc());
    return {static_cast<int>(std::ceil(w)), 16};
}

void DSPReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = ThemeColors::current();
    // Read once, so that the bar and the text can't end up in different colours if the overload
    // ages out between two calls.
    const DSPLevel lvl = level();
    const qreal mid = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.well);
    painter.drawRoundedRect(QRectF(0, mid - 2.5, 34, 5), 2.5, 2.5);
    painter.setBrush(levelColor(lvl, c.meterGreen));
    painter.drawRoundedRect(QRectF(0, mid - 2.5, barWidth(), 5), 2.5, 2.5);
    const QFont font = controlFont(10.5, QFont::Normal, true);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(levelColor(lvl, c.dim));
    // Centres the span from ascent to descent. With an ascent of 10, a descent of 3 and mid at 8,
    // the baseline is 11.5 and the text spans 1.5 to 14.5.
    const qreal baseline = mid + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(39, baseline), text());
    if (!pdc().isEmpty()) {
        painter.setPen(c.dim);
        painter.drawText(QPointF(39 + metrics.horizontalAdvance(text()) + 5, baseline), pdc());
    }
}

void DSPReadout::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggleTracks();
}

// Null before the first opening and again once the closed popover has been deleted.
TrackLoads* DSPReadout::trackLoads() const {
    return popover_ ? popover_->findChild<TrackLoads*>() : nullptr;
}

void DSPReadout::toggleTracks() {
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    Session* session = &session_;
    // Themed takes a function that makes the list, not the list itself. It captures the session
    // pointer, so it doesn't depend on this readout.
    auto* themed = new Themed([session]() -> QWidget* { return new TrackLoads(*session); });
    themed->setParent(this, Qt::Popup);
    // Closing deletes the popover, which clears the guarded popover_; the next click then builds a
    // new one.
    themed->setAttribute(Qt::WA_DeleteOnClose);
    themed->adjustSize();
    // Sizing comes first because the popover opens upwards. With the readout's top at 900 and a
    // height of 200 it is put at 696, so its bottom edge is 4 above the readout.
    themed->move(mapToGlobal(QPoint(0, 0)) - QPoint(0, themed->sizeHint().height() + 4));
    popover_ = themed;
    themed->show();
}

} // namespace quorl::studio
