#include "studio/ui/library/LibraryPanel.h"
#include "studio/ui/library/ProjectPane.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "studio/model/session/Session.h"
#include "studio/model/session/seams/Preferences.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/drag/PanelDrag.h"
#include "studio/ui/library/DeviceBrowser.h"
#include "studio/ui/theme/PaneStyling.h"

namespace quorl::studio {

namespace library_panel_detail {

// The Project tab's content.
QWidget* makeProjectTab(Session& session) { return new ProjectPane(session); }

std::string knownTab(const std::string& tab) {
    return tab == LibraryPanel::projectTab ? LibraryPanel::projectTab : LibraryPanel::devicesTab;
}

} // namespace library_panel_detail

LibraryPanel::LibraryPanel(Session& session, double storedWidth, std::string tab, std::optional<double> maxWidth,
                           QWidget* parent)
    : QWidget(parent), storedWidth(storedWidth), tab(library_panel_detail::knownTab(tab)), session_(session) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto localText = [](const char* text) { return QString::fromStdString(localized(text)); };
    tabs_ = new SegmentBar(
        localText("Library"),
        {[this] { return QVariant(QString::fromStdString(this->tab)); },
         [this](const QVariant& value) { showTab(value.toString().toStdString()); }, {}},
        {{QVariant(QString::fromLatin1(devicesTab)), localText("Devices"), std::nullopt, std::nullopt},
         {QVariant(QString::fromLatin1(projectTab)), localText("Project"), std::nullopt, std::nullopt}},
        24, true, std::nullopt, this);
    auto* bar = new QWidget(this);
    auto* barRow = new QVBoxLayout(bar);
    barRow->setContentsMargins(10, 8, 10, 6);
    barRow->addWidget(tabs_);
    column->addWidget(bar);
    column->addWidget(new Hairline(false, false, this));
    setWidths(storedWidth, maxWidth);
    place();
}

void LibraryPanel::showTab(const std::string& wanted) {
    const std::string next = library_panel_detail::knownTab(wanted);
    // The device browser starts afresh on every showing; the same tab chosen again keeps it.
    if (next == tab && content_) return;
    tab = next;
    session_.preferences().set("library.tab", tab);
    place();
}

void LibraryPanel::place() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (content_) {
        column->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = tab == devicesTab ? static_cast<QWidget*>(new DeviceBrowser(session_))
                                 : library_panel_detail::makeProjectTab(session_);
    content_->setParent(this);
    column->addWidget(content_, 1);
    content_->show();
    tabs_->rebuild();
}

void LibraryPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) hiddenSince_ = true;
}

void LibraryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(hiddenSince_, false) && tab == devicesTab) place();
}

void LibraryPanel::setWidths(double stored, std::optional<double> max) {
    storedWidth = stored;
    maxWidth = max;
    double w = PanelDrag::shared().library().value_or(storedWidth);
    if (maxWidth) w = std::min(w, *maxWidth);
    setFixedWidth(static_cast<int>(std::lround(std::max(w, 0.0))));
}

} // namespace quorl::studio
