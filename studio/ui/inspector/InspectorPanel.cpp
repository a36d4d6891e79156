#include "studio/ui/inspector/InspectorPanel.h"
#include "studio/ui/inspector/SelectionInspector.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "studio/model/session/Session.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/drag/PaneEdgeDrag.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/history/HistoryList.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace inspectorpanel {

constexpr const char* widthKey = "inspectorWidth";

// The Inspector tab's content: the selection inspector.
QWidget* makeSelectionInspector(Session& session) {
    auto* content = new SelectionInspector(session);
    content->setObjectName(QStringLiteral("selectionInspector"));
    return content;
}

} // namespace inspectorpanel

std::string InspectorPanel::rawValue(Tab tab) { return tab == Tab::selection ? "Inspector" : "History"; }

double InspectorPanel::storedWidthOf(const Preferences& preferences) {
    // `number` gives finite values only; a width at or below 0 would make no pane at all.
    const auto stored = preferences.number(inspectorpanel::widthKey);
    return stored && *stored > 0 ? *stored : defaultWidth;
}

double InspectorPanel::widthAfterDrag(double start, double travel) noexcept {
    const double base = std::isfinite(start) && start > 0 ? start : defaultWidth;
    const double moved = std::isfinite(travel) ? travel : 0.0;
    return std::clamp(base - moved, minimumWidth, maximumWidth);
}

double InspectorPanel::shownWidth(double stored, std::optional<double> live, std::optional<double> maxWidth) noexcept {
    double width = live.value_or(stored);
    if (maxWidth) width = std::min(width, *maxWidth);
    return std::max(width, 0.0);
}

InspectorPanel::InspectorPanel(Session& session, std::optional<double> maxWidth, QWidget* parent)
    : QWidget(parent), maxWidth(maxWidth), session_(session) {
    setObjectName(QStringLiteral("inspectorPanel"));
    setAutoFillBackground(false);
    // The paint covers every pixel with one colour and a line down the leading edge, both drawn
    // from the left: Qt may move the pane's pixels along with it and paint only what a new
    // width uncovers (the parts inside that follow the width repaint themselves).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    storedWidth = storedWidthOf(session.preferences());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tabRow = new QWidget(this);
    tabRow->setFixedHeight(43);
    auto* rowLayout = new QVBoxLayout(tabRow);
    rowLayout->setContentsMargins(10, 0, 10, 0);
    std::vector<SegmentBar::Item> items;
    for (Tab each : {Tab::selection, Tab::history})
        items.push_back({QVariant(int(each)), QString::fromStdString(localized(rawValue(each))), std::nullopt, std::nullopt});
    tabs_ = new SegmentBar(QString::fromStdString(localized("Right pane")),
                           SegmentBar::Binding{[this] { return QVariant(int(tab_)); },
                                               [this](const QVariant& value) { setTab(Tab(value.toInt())); },
                                               {}},
                           std::move(items), 22, true, std::nullopt, tabRow);
    tabs_->setObjectName(QStringLiteral("rightPaneTabs"));
    rowLayout->addWidget(tabs_, 0, Qt::AlignVCenter);
    column->addWidget(tabRow);
    column->addWidget(new Hairline(false, true, this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // Both contents are made once and kept; only the one shown sits in the scroll view.
    selection_ = SessionPane::of(session, [&session] { return inspectorpanel::makeSelectionInspector(session); });
    history_ = new HistoryList(session);
    selection_->setParent(this);
    history_->setParent(this);
    selection_->hide();
    history_->hide();
    showTab();

    handle_ = PaneEdgeDrag::attach(*this, PaneEdgeDrag::Pane::inspector,
                                   [this](double travel, ResizeHandle::Phase phase) { drag(travel, phase); });

    connect(&PanelDrag::shared(), &PanelDrag::inspectorChanged, this, &InspectorPanel::applyWidth);
    // The studio window reads the same key for its layout; both follow it through the one signal.
    connect(&session.preferences(), &Preferences::changed, this, [this](const std::string& key) {
        if (key != inspectorpanel::widthKey) return;
        storedWidth = storedWidthOf(session_.preferences());
        applyWidth();
    });
    connect(&ThemeStore::shared(), &ThemeStore::paletteChanged, this, qOverload<>(&QWidget::update));
    applyWidth();
}

void InspectorPanel::setTab(Tab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    tabs_->rebuild();
    showTab();
}

void InspectorPanel::showTab() {
    QWidget* wanted = tab_ == Tab::history ? static_cast<QWidget*>(history_) : static_cast<QWidget*>(selection_);
    if (scroll_->widget() == wanted) return;
    if (QWidget* previous = scroll_->takeWidget()) {
        previous->setParent(this);
        previous->hide();
    }
    scroll_->setWidget(wanted);
    // The scroll view would fill its content with the window colour; the pane's ground shows.
    wanted->setAutoFillBackground(false);
    wanted->show();
}

void InspectorPanel::setWidths(double stored, std::optional<double> max) {
    // The window's reading of the key may predate the fallback for a width at or below 0.
    storedWidth = std::isfinite(stored) && stored > 0 ? stored : defaultWidth;
    maxWidth = max;
    applyWidth();
}

void InspectorPanel::applyWidth() {
    // A drag starts: the plain containers made since the last one keep their pixels too.
    const bool dragged = PanelDrag::shared().inspector().has_value();
    if (dragged && !edgeDragged_) PaneEdgeDrag::keepPixelsOfPlainContainers(*this);
    edgeDragged_ = dragged;
    const double width = shownWidth(storedWidth, PanelDrag::shared().inspector(), maxWidth);
    setFixedWidth(int(std::lround(width)));
}

void InspectorPanel::drag(double travel, ResizeHandle::Phase phase) {
    PanelDrag& live = PanelDrag::shared();
    if (phase == ResizeHandle::Phase::began) startWidth_ = live.inspector().value_or(storedWidth);
    const double base = startWidth_.value_or(shownWidth(storedWidth, live.inspector(), maxWidth));
    const double next = widthAfterDrag(base, travel);
    if (phase != ResizeHandle::Phase::ended) {
        live.setInspector(next);
        return;
    }
    session_.preferences().set(inspectorpanel::widthKey, next);
    live.setInspector(std::nullopt);
}

void InspectorPanel::paintEvent(QPaintEvent* event) {
    // Only the marked part: the raster engine hands a large fill to its thread pool however
    // little of it the clip leaves, and most repaints of the pane are thin strips.
    QPainter painter(this);
    painter.fillRect(event->rect(), paletteColor(ThemeStore::shared().palette().surface));
    // The strong hairline along the leading edge.
    const RGBColor line = Theme::hairlineStrong();
    painter.fillRect(QRect(0, 0, 1, height()), toQColor(line));
}

} // namespace quorl::studio
