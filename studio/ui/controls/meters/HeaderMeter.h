#pragma once

#include "studio/ui/controls/meters/LayerMeter.h"

#include <string>

namespace quorl::studio {

class TransportClock;

// The thin meter of a track in the track headers: a `strip` 3 points high and as wide as its
// container makes it, reading the track's held level from the transport clock.
class HeaderMeter final : public MeterLayerView {
public:
    HeaderMeter(TransportClock& transport, std::string trackID, QWidget* parent = nullptr);
    TransportClock& transport;
    const std::string trackID;
};

} // namespace quorl::studio
