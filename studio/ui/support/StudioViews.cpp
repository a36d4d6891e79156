#include "studio/ui/support/StudioViews.h"

#include "studio/model/session/Session.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

namespace quorl::studio {

Placeholder::Placeholder(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setObjectName(title);
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, title_);
}

TransportBar::TransportBar(Session&, bool bottom, QWidget* parent) : Placeholder("transport", parent), atBottom(bottom) {
    setFixedHeight(52);
}

TrackHeaderColumn::TrackHeaderColumn(Session&, QWidget* parent) : Placeholder("headers", parent) {}

LibraryPanel::LibraryPanel(Session&, double width, std::string libraryTab, std::optional<double> maxWidth,
                           QWidget* parent)
    : Placeholder("library", parent), storedWidth(width), tab(std::move(libraryTab)) {
    if (maxWidth) setMaximumWidth(static_cast<int>(*maxWidth));
}

StudioWindow::StudioWindow(Session& session, double library, double inspector, bool transportBottom, QWidget* parent)
    : QWidget(parent), libraryWidth(library), inspectorWidth(inspector), transportAtBottom(transportBottom) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* transport = new TransportBar(session, transportBottom, this);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* libraryPane = new LibraryPanel(session, library, "", std::nullopt, this);
    libraryPane->setFixedWidth(static_cast<int>(library));
    auto* headers = new TrackHeaderColumn(session, this);
    headers->setFixedWidth(static_cast<int>(session.headerWidth()));
    auto* arrangement = new Placeholder("arrangement", this);
    auto* inspectorPane = new Placeholder("inspector", this);
    inspectorPane->setFixedWidth(static_cast<int>(inspector));
    row->addWidget(libraryPane);
    row->addWidget(headers);
    row->addWidget(arrangement, 1);
    row->addWidget(inspectorPane);
    if (!transportBottom) column->addWidget(transport);
    column->addLayout(row, 1);
    if (transportBottom) column->addWidget(transport);
}

void markPluginPanel(QWidget& window) { window.setProperty(pluginPanelProperty, true); }
bool isPluginPanel(const QWidget& window) { return window.property(pluginPanelProperty).toBool(); }

} // namespace quorl::studio
