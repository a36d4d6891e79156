#include "studio/ui/support/StudioViews.h"

#include <QPainter>
#include <QPalette>

#include "studio/ui/support/WindowRegistry.h"

namespace quorl::studio {

Placeholder::Placeholder(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setObjectName(title);
    // It fills its whole rectangle: nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter, title_);
}

void markPluginPanel(QWidget& window) { window.setProperty(pluginPanelProperty, true); }
bool isPluginPanel(const QWidget& window) { return window.property(pluginPanelProperty).toBool(); }

} // namespace quorl::studio
