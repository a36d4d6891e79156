/*
 * Builds the middle column and keeps it in step with the session. Session and preference signals
 * lead to handlers that create panels, the welcome card or the selection bar on first need, switch
 * their visibility and end in relayout(), where the column's own children get their geometry. A
 * drag runs from the strip through SplitHandle::drag() to resizeDock(), which holds the height in
 * draggedLowerHeight until the drag ends and then stores it as a preference. Painting is opaque,
 * so each paint handler here that claims opacity must fill its whole exposed area.
 */
#include "studio/ui/shell/CenterColumn.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "studio/model/seams/Preferences.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/ArrangementSelectionBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/drag/ResizeHandle.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/RaiseCovered.h"
#include "studio/ui/headers/TrackHeaderColumn.h"
#include "studio/ui/mixer/MixerLayout.h"
#include "studio/ui/mixer/MixerPanel.h"
#include "studio/ui/pianoroll/EditorPanel.h"
#include "studio/ui/sampler/InstrumentPanel.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/shell/WelcomeCard.h"
#include "studio/ui/shell/WindowRules.h"

namespace quorl::studio {

namespace {

// relayout() puts a one-pixel hairline under the strip, so a panel starts at y = 35. The assertion
// below subtracts the same 34 + 1, so a new height is checked against the mixer's first height at
// compile time.
constexpr int tabStripHeight = 34;
// The mixer's first height leaves its strips the height that shows their pan knobs.
static_assert(MixerLayout::stripMode(MixerLayout::firstDockHeight - tabStripHeight - 1 - 2 * MixerLayout::rowPadding)
                  .showsPan);

// A tab of the dock: the panel's title, lit while open.
class DockTab final : public QAbstractButton {
public:
    DockTab(Session& session, LowerPanel panel, QWidget* parent) : QAbstractButton(parent), session_(session), panel_(panel) {
        // CenterColumn::tab() finds the button by this name, so both must use rawValue(panel).
        setObjectName(QString::fromStdString(std::string(rawValue(panel))));
        setText(QString::fromStdString(title(panel)));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        // The click only tells the session. The tab keeps no open state of its own and compares
        // with lowerPanel() each time it paints.
        connect(this, &QAbstractButton::clicked, this, [this] { session_.setLowerPanel(panel_); });
    }
    bool open() const { return session_.lowerPanel() == panel_; }
    QSize sizeHint() const override {
        // Measured in the bold face of the open state, so opening or closing a tab doesn't change
        // its width and shift its neighbours. A text 40.2 wide gives 41 + 24 = 65, about 12 on
        // either side of the centred title.
        const QFontMetricsF m(controlFont(11.5, QFont::DemiBold));
        return {static_cast<int>(std::ceil(m.horizontalAdvance(text()))) + 24, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = ThemeColors::current();
        // A closed tab paints no ground, so the strip's surface colour shows behind its title.
        if (open()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.raisedHigh);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        painter.setFont(controlFont(11.5, open() ? QFont::DemiBold : QFont::Normal));
        painter.setPen(open() ? c.silver : c.muted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Session& session_;
    LowerPanel panel_;
};

// The ground behind the tabs. Being opaque, it must fill all of the exposed rectangle, since Qt
// doesn't clear it first.
class TabStrip final : public QWidget {
public:
    explicit TabStrip(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // One fill under tabs that move as widgets of their own: a new width paints only its strip.
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), ThemeColors::current().surface);
    }
};

} // namespace

SplitHandle::SplitHandle(double h, double a, OnResize onResize, QWidget* parent)
    : QWidget(parent), height(h), available(a), onResize_(std::move(onResize)) {
    setObjectName(QStringLiteral("splitHandle"));
    // The strip is a child of the parent, not of this line: a child is clipped to its parent, and
    // this widget is one pixel tall. As a sibling it isn't hidden or moved with the line, so
    // relayout() does both for it.
    handle_ = new ResizeHandle(ResizeHandle::Axis::vertical, QStringLiteral("Drag to resize the panel"),
                               [this](double distance, ResizeHandle::Phase phase) { drag(distance, int(phase)); },
                               parentWidget());
}

// The phase travels as an int because the header only forward-declares ResizeHandle and can't name
// its nested enum.
void SplitHandle::drag(double distance, int phase) {
    const auto p = static_cast<ResizeHandle::Phase>(phase);
    if (p == ResizeHandle::Phase::began) start = height;
    // The distance counts from where the drag began, while relayout() keeps rewriting height
    // during the drag. Working from start avoids adding up: from 300, distances of 20 and then 30
    // give 280 and 270, within the limits, not 250.
    const double base = start.value_or(height);
    const double next = draggedDockHeight(base, distance, available);
    if (onResize_) onResize_(next, p == ResizeHandle::Phase::ended);
}

void SplitHandle::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ThemeColors::current().hairlineStrong); }

CenterColumn::CenterColumn(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("centerColumn"));
    // A side pane's edge drag moves and resizes the column: opaque and with static contents,
    // Qt copies its pixels along and paints only what its children mark (each child resized
    // repaints what its new size changes), not the whole column.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    arrangement_ = new QWidget(this);
    arrangement_->setObjectName(QStringLiteral("arrangement"));
    arrangement_->setAttribute(Qt::WA_StaticContents);
    headers_ = new TrackHeaderColumn(session, arrangement_);
    canvas_ = new ArrangementCanvasView(session, arrangement_);

    dock_ = new QWidget(this);
    dock_->setObjectName(QStringLiteral("dock"));
    dock_->setAttribute(Qt::WA_StaticContents);
    tabs_ = new TabStrip(dock_);
    auto* strip = new QHBoxLayout(tabs_);
    strip->setContentsMargins(8, 0, 8, 0);
    strip->setSpacing(2);
    // The tabs are found again through the strip's children, so no list of them is kept.
    for (LowerPanel panel : allLowerPanels) strip->addWidget(new DockTab(session, panel, tabs_));
    strip->addStretch();
    Session* s = &session;
    strip->addWidget(new ToolButton(QStringLiteral("chevron.down"), QStringLiteral("Hide panel"), false, 26, [s] {
        if (s->lowerPanel()) s->setLowerPanel(std::nullopt);
    }, tabs_));
    dockHairline_ = new Hairline(false, false, dock_);

    // The column has no final size yet, so both numbers are provisional; relayout() refreshes
    // them. Passing this as the parent also makes the column the parent of the drag strip.
    split_ = new SplitHandle(requestedHeight(), height(), [this](double h, bool ended) { resizeDock(h, ended); }, this);

    connect(&session, &Session::lowerPanelChanged, this, &CenterColumn::followPanel);
    connect(&session, &Session::stateChanged, this, &CenterColumn::followTracks);
    connect(&session, &Session::headerWidthChanged, this, &CenterColumn::relayout);
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key == "lowerPanelHeight") relayout();
    });
    // Both handlers run once by hand to take on the session's present state. They end in
    // relayout(), which uses the split handle, dock, tabs and hairline unchecked, so these calls
    // must stay after all of those are made.
    followTracks();
    followPanel();
}

double CenterColumn::storedLowerHeight() const {
    // A stored height wins over the first height, so once a drag has ended setFirstLowerHeight()
    // no longer changes the result.
    return session_.preferences().number("lowerPanelHeight").value_or(firstLowerHeight_);
}

void CenterColumn::setFirstLowerHeight(double height) {
    if (height == firstLowerHeight_) return;
    firstLowerHeight_ = height;
    relayout();
}

double CenterColumn::dockHeight() const {
    if (!session_.lowerPanel()) return 0;
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function. The result is unrounded, while relayout() rounds it to whole pixels.
    return studio::dockHeight(requestedHeight(), height());
}

SessionPane* CenterColumn::pane(LowerPanel panel) const {
    const auto found = panes_.find(panel);
    // The cast relies on followPanel(), the one place that fills panes_, wrapping a SessionPane
    // each time. Null means the panel hasn't been opened yet.
    return found == panes_.end() ? nullptr : static_cast<SessionPane*>(found->second->content());
}

QAbstractButton* CenterColumn::tab(LowerPanel panel) const {
    return tabs_->findChild<QAbstractButton*>(QString::fromStdString(std::string(rawValue(panel))));
}

void CenterColumn::resizeDock(double h, bool ended) {
    if (ended) {
        // The dragged value hides the stored one in requestedHeight(), so it is dropped before the
        // new height is stored. A relayout set off by the preference then reads the stored height.
        // Nothing is written to the preferences while the drag is still going on.
        draggedLowerHeight.reset();
        session_.preferences().set("lowerPanelHeight", h);
    } else {
        draggedLowerHeight = h;
    }
    relayout();
}

void CenterColumn::followPanel() {
    if (const auto& open = session_.lowerPanel(); open && panes_.count(*open) == 0) {
        Session* s = &session_;
        // The panel is copied so the factory keeps the one it was made for, whatever the session
        // opens later.
        const LowerPanel which = *open;
        SessionPane* made = SessionPane::of(session_, [s, which]() -> QWidget* {
            ++panelsMade;
            switch (which) {
            case LowerPanel::mixer: return new MixerPanel(*s);
            case LowerPanel::editor: return new EditorPanel(*s, "midiEditor.view", "notes");
            case LowerPanel::instrument: return new InstrumentPanel(*s);
            }
            return nullptr;
        });
        panes_[which] = new FittedPane(which != LowerPanel::instrument, made, dock_);
        if (which == LowerPanel::mixer) {
            // The mixer lays its strips out from the left and repaints what a new width changes
            // itself; its frames only pass the size on.
            panes_[which]->setAttribute(Qt::WA_StaticContents);
            made->setAttribute(Qt::WA_StaticContents);
        }
    }
    // With the dock closed lowerPanel() is empty and equals no panel, so every pane is hidden but
    // kept with its state.
    for (auto& [which, pane] : panes_) pane->setVisible(session_.lowerPanel() == which);
    // The tabs read the open panel only while painting, so they must be told to repaint.
    for (QAbstractButton* t : tabs_->findChildren<QAbstractButton*>()) t->update();
    relayout();
}

void CenterColumn::followTracks() {
    const bool empty = session_.state().tracks.notes().empty();
    // The card and the bar are each made when first needed, then only shown or hidden. Visibility
    // is set before relayout(), which skips whichever is hidden.
    if (empty && welcome_ == nullptr) welcome_ = new WelcomeCard(session_, arrangement_);
    if (!empty && selectionBar_ == nullptr) selectionBar_ = new ArrangementSelectionBar(session_, arrangement_);
    if (welcome_ != nullptr) welcome_->setVisible(empty);
    if (selectionBar_ != nullptr) selectionBar_->setVisible(!empty);
    relayout();
}

// What the children leave uncovered shows the window's own ground, as it did before the column
// became opaque.
void CenterColumn::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), ThemeColors::current().graphite);
}

void CenterColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Places everything from the session's state and the column's size, so it can run at any time
// after construction. With a column 800 high and a dock of 300, the arrangement gets 800 - 300 - 1
// = 499, the line sits at y = 499 and the dock starts at 500.
void CenterColumn::relayout() {
    const int w = width(), h = height();
    const bool docked = session_.lowerPanel().has_value();
    const int dockH = docked ? static_cast<int>(std::lround(studio::dockHeight(requestedHeight(), h))) : 0;
    const int lineH = docked ? 1 : 0;
    const int arrangementH = std::max(0, h - dockH - lineH);
    arrangement_->setGeometry(0, 0, w, arrangementH);
    const int headerW = static_cast<int>(std::lround(session_.headerWidth()));
    headers_->setGeometry(0, 0, headerW, arrangementH);
    canvas_->setGeometry(headerW, 0, std::max(0, w - headerW), arrangementH);
    const QRect canvasRect = canvas_->geometry();
    // isHidden() reports only the widget's own flag. isVisible() would also be false while the
    // window isn't shown yet, and the card would then miss its placement.
    if (welcome_ != nullptr && !welcome_->isHidden()) {
        // Centred over the canvas; in a narrow column it moves left over the headers rather
        // than be cut at the inspector's edge, and centred on the column when even that is short.
        const QSize s = welcome_->sizeHint();
        int x = canvasRect.center().x() - s.width() / 2;
        // In a column 400 wide with headers of 200, a card of 360 would start at 299 - 180 = 119
        // and is pulled back to 40, ending at the right edge. A card of 460 starts at -30 and
        // loses 30 on each side.
        x = s.width() <= w ? std::max(0, std::min(x, w - s.width())) : (w - s.width()) / 2;
        welcome_->setGeometry(QRect(QPoint(x, canvasRect.center().y() - s.height() / 2), s));
        raiseIfCovered(welcome_);
    }
    if (selectionBar_ != nullptr && !selectionBar_->isHidden()) {
        // Bottom centre, 10 points above the canvas's edge; the bar keeps that anchor as its
        // content changes.
        selectionBar_->setAnchor(QPoint(canvasRect.center().x(), canvasRect.bottom() - 10));
        raiseIfCovered(selectionBar_);
    }
    split_->height = requestedHeight();
    split_->available = h;
    // Visibility is settled before the early return, so closing the dock also hides the line and
    // its separate drag strip.
    split_->setVisible(docked);
    split_->handle()->setVisible(docked);
    dock_->setVisible(docked);
    if (!docked) return;
    split_->setGeometry(0, arrangementH, w, 1);
    dock_->setGeometry(0, arrangementH + 1, w, dockH);
    tabs_->setGeometry(0, 0, w, tabStripHeight);
    dockHairline_->setGeometry(0, tabStripHeight, w, 1);
    // Only the shown pane is sized; a hidden one catches up when followPanel() shows it and lays
    // out again. A dock of 300 leaves the pane 300 - 35 = 265.
    for (auto& [which, pane] : panes_)
        if (!pane->isHidden()) pane->setGeometry(0, tabStripHeight + 1, w, std::max(0, dockH - tabStripHeight - 1));
    // The strip straddles the line, 8 points tall, above its neighbours.
    split_->handle()->setGeometry(0, arrangementH - 4, w, 8);
    raiseIfCovered(split_->handle());
}

} // namespace quorl::studio
