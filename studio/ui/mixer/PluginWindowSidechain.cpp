/*
 * Shows one device's sidechain sources as a small label that opens a menu when pressed. Session
 * signals lead to refresh(), which looks the device up by id and caches the text and the keyed
 * flag; sizeHint() and paintEvent() read only that cache. A left press builds the menu afresh from
 * the session, so its items don't depend on what was last painted.
 */
#include "studio/ui/mixer/PluginWindowSidechain.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/mixer/DeviceSlots.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorl::studio {

namespace {

// The result points into the session's state and is null once the device is gone. Callers use it
// at once and look it up again next time; none keeps it.
const Processor* sidechainDevice(const Session& session, const std::string& id) {
    for (const auto& device : session.state().processors.notes())
        if (device.id == id) return &device;
    return nullptr;
}

} // namespace

PluginWindowSidechain::PluginWindowSidechain(Session& session, std::string id, QWidget* parent)
    : QWidget(parent), processorID(std::move(id)), session_(session) {
    const QString about =
        QString::fromStdString(localized("Sidechain: the tracks whose sound (summed) drives this plug-in's sidechain input"));
    setToolTip(about.toHtmlEscaped());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&session_, &Session::stateChanged, this, &PluginWindowSidechain::refresh);
    connect(&session_, &Session::pluginGenerationChanged, this, &PluginWindowSidechain::refresh);
    // The signals tell only of later changes, so the first text and visibility are set by hand.
    refresh();
}

void PluginWindowSidechain::refresh() {
    const Processor* device = sidechainDevice(session_, processorID);
    const bool shown = device != nullptr && session_.tracks().acceptsSidechain(processorID);
    if (shown) {
        text_ = QString::fromStdString(session_.tracks().sidechainLabel(*device, localized("No sidechain")));
        keyed_ = !device->sidechains.empty();
        setAccessibleName(text_);
    }
    setVisible(shown);
    // The size policy is fixed, so a layout follows a longer or shorter text only when told that
    // sizeHint() has changed.
    updateGeometry();
    update();
}

QSize PluginWindowSidechain::sizeHint() const {
    const QFontMetricsF metrics(controlFont(10.5, QFont::Medium));
    // The extra 30 match the offsets in paintEvent(). A text 61.2 wide gives 62 + 30 = 92, and its
    // rectangle is 92 - 26 = 66, which leaves 4 to spare.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 12 + 4 + 14, 18};
}

std::unique_ptr<QMenu> PluginWindowSidechain::menu() const {
    auto built = std::make_unique<QMenu>();
    if (const Processor* device = sidechainDevice(session_, processorID)) SidechainItems(*built, session_, *device);
    return built;
}

void PluginWindowSidechain::paintEvent(QPaintEvent*) {
    const auto& palette = ThemeStore::shared().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = paletteColor(keyed_ ? palette.accent : palette.muted);
    painter.setPen(ink);
    painter.setFont(controlFont(8.5));
    painter.drawText(QRectF(0, 0, 10, height()), Qt::AlignCenter, QString::fromUtf8("\u26bf"));
    painter.setFont(controlFont(10.5, QFont::Medium));
    // Track names are drawn as text runs, never read as markup.
    painter.drawText(QRectF(14, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text_);
    painter.drawText(QRectF(width() - 10, 0, 10, height()), Qt::AlignCenter, QString::fromUtf8("\u25be"));
}

void PluginWindowSidechain::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    std::unique_ptr<QMenu> built = menu();
    const QPoint global = mapToGlobal(QPoint(0, height()));
    // The menu is destroyed when showMenu returns, so the callback must not keep the reference.
    if (showMenu) return showMenu(*built, global);
    QMenu* shown = built.release();
    // Passing the flags along keeps the menu a popup window; setParent() with the parent alone
    // would make it an embedded child.
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(global);
}

} // namespace quorl::studio
