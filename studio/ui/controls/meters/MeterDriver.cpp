#include "studio/ui/controls/meters/MeterDriver.h"

#include "studio/model/document/TransportClock.h"
#include "studio/ui/controls/meters/LayerMeter.h"

namespace quorl::studio {

MeterDriver::MeterDriver() {
    // The model includes no widget: the clock calls what the interface installs.
    TransportClock::setMeterRefresh([] { MeterDriver::shared().refreshAll(); });
}

MeterDriver& MeterDriver::shared() {
    // Never destroyed: views that go late in shutdown still remove themselves from it.
    static MeterDriver* driver = new MeterDriver;
    return *driver;
}

void MeterDriver::refreshAll() {
    // A copy, so a level action that destroys or makes a meter cannot upset the walk; a view
    // that went meanwhile is no longer in `meters` and is passed over.
    round_.assign(meters.begin(), meters.end());
    for (MeterLayerView* view : round_)
        if (meters.count(view) != 0) view->refresh();
}

} // namespace quorl::studio
