/*
 * Binds a view to one processor and paints a plain title strip as its look. `EditorMetrics` drives
 * the size hint and the painter's scale, and its change event makes the view measure and repaint.
 */
#include "studio/ui/devices/kit/StockEditorBase.h"

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/devices/kit/EditorMetrics.h"
#include "studio/model/session/Session.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QAccessible>
#include <QPainter>

namespace quorl::studio {

// The binding is built from the member `processorID_`, since the parameter has been moved from by
// then; this needs `processorID_` declared before `control_`. As a child of this widget, the
// binding is deleted with it.
StockEditorBase::StockEditorBase(QString title, Session& session, std::string processorID, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), session_(session), processorID_(std::move(processorID)),
      control_(new StockControl(session, processorID_, this)) {
    setAccessibleName(title_);
}

StockEditorBase::~StockEditorBase() = default;

QString StockEditorBase::deviceName(const std::string& identifier) {
    for (const auto& device : Devices::stockDevices())
        if (device.identity == identifier) return QString::fromStdString(device.name);
    return QString::fromStdString(identifier);
}

QSize StockEditorBase::sizeHint() const {
    const auto m = EditorMetrics::of(this);
    return {m.pixels(320), m.pixels(40)};
}

bool StockEditorBase::event(QEvent* event) {
    if (event->type() == EditorMetrics::changeEvent()) {
        updateGeometry();
        update();
        return true;
    }
    return QWidget::event(event);
}

void StockEditorBase::paintEvent(QPaintEvent*) {
    const auto& colors = themeColorsFor(*this);
    const double s = EditorMetrics::of(this).scale;
    QPainter painter(this);
    painter.fillRect(rect(), colors.graphite);
    painter.scale(s, s);
    painter.setFont(controlFont(13, QFont::DemiBold));
    painter.setPen(colors.silver);
    // In unscaled points: at scale 0.75 a view 300 pixels wide is 400 points, leaving 368 for the
    // text.
    painter.drawText(QRectF(16, 0, width() / s - 32, 40), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

} // namespace quorl::studio
