/*
 * Connects meter views to a transport clock: each constructor picks a style, sets a level closure
 * for the view to read at refresh and fixes the meter's thickness. The track meters are views
 * themselves, while InputMeter hosts one as a child.
 */
#include "studio/model/document/TransportClock.h"

#include "studio/ui/controls/meters/HeaderMeter.h"
#include "studio/ui/controls/meters/InputMeter.h"
#include "studio/ui/controls/meters/TrackMeter.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QPointer>

#include <cmath>

namespace quorl::studio {
namespace {

// The track's cell lives as long as the clock; a clock that went first reads as silence.
std::function<float()> heldLevel(TransportClock& transport, const std::string& trackID) {
    // The cell is looked up once here, not at each refresh; its pointer is followed only after the
    // clock is found alive.
    return [clock = QPointer<TransportClock>(&transport), cell = &transport.level(trackID)] {
        return clock ? cell->held : 0.0f;
    };
}

} // namespace

TrackMeter::TrackMeter(TransportClock& transport, std::string trackID, double width, QWidget* parent)
    : MeterLayerView(LayerMeter::Style::bar, parent), transport(transport), trackID(std::move(trackID)), width(width) {
    // Needs this->: the parameter of the same name was moved from above.
    level = heldLevel(transport, this->trackID);
    setFixedWidth(int(std::lround(width)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

HeaderMeter::HeaderMeter(TransportClock& transport, std::string trackID, QWidget* parent)
    : MeterLayerView(LayerMeter::Style::strip, parent), transport(transport), trackID(std::move(trackID)) {
    level = heldLevel(transport, this->trackID);
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

InputMeter::InputMeter(TransportClock& transport, QWidget* parent)
    : QWidget(parent), transport(transport), view_(new MeterLayerView(LayerMeter::Style::input, this)) {
    // Hidden by its own class name, since this host is not a MeterLayerView.
    hideFromAccessibility(staticMetaObject);
    view_->level = [clock = QPointer<TransportClock>(&transport)] { return clock ? clock->inputLevel() : 0.0f; };
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Explained::attach(this, explained(QStringLiteral("Input level")));
}

// No layout manages the view, so the host keeps it at full size.
void InputMeter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
}

} // namespace quorl::studio
