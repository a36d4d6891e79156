#include "studio/ui/support/StudioViews.h"

#include "remotelink/PaletteValues.h"
#include "studio/model/ThemeStore.h"
#include "studio/model/session/Session.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

namespace quorl::studio {

namespace {

QColor rgb(std::uint32_t value) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | value)); }

const remotelink::PaletteValues& valuesOf(ThemeID theme) {
    return remotelink::values(static_cast<remotelink::PaletteID>(static_cast<int>(theme)));
}

} // namespace

QPalette themePalette(ThemeID theme) {
    const auto& v = valuesOf(theme);
    QPalette p;
    p.setColor(QPalette::Window, rgb(v.graphite));
    p.setColor(QPalette::WindowText, rgb(v.silver));
    p.setColor(QPalette::Base, rgb(v.well));
    p.setColor(QPalette::AlternateBase, rgb(v.laneAlternate));
    p.setColor(QPalette::Text, rgb(v.silver));
    p.setColor(QPalette::Button, rgb(v.raised));
    p.setColor(QPalette::ButtonText, rgb(v.silver));
    p.setColor(QPalette::Highlight, rgb(v.accent));
    p.setColor(QPalette::HighlightedText, rgb(v.onAccent));
    p.setColor(QPalette::Mid, rgb(v.dim));
    p.setColor(QPalette::PlaceholderText, rgb(v.muted));
    p.setColor(QPalette::Light, rgb(v.raisedHigh));
    p.setColor(QPalette::Dark, rgb(v.surface));
    return p;
}

Themed::Themed(QWidget* content, std::optional<ThemeID> theme, QWidget* parent) : QWidget(parent), content_(content) {
    setPalette(themePalette(theme.value_or(ThemeStore::shared().theme)));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content != nullptr) layout->addWidget(content);
}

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

void markPluginPanel(QWidget& window) { window.setProperty("quorlPluginPanel", true); }
bool isPluginPanel(const QWidget& window) { return window.property("quorlPluginPanel").toBool(); }

} // namespace quorl::studio
