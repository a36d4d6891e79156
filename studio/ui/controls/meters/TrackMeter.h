#pragma once

#include "studio/ui/controls/meters/LayerMeter.h"

#include <string>

namespace quorl::studio {

class TransportClock;

// The vertical meter of a track in the mixer: a `bar` exactly `width` points wide and as high as
// its container makes it, reading the track's held level from the transport clock. The clock
// outlives its views; should it go first, the meter reads silence.
class TrackMeter final : public MeterLayerView {
public:
    TrackMeter(TransportClock& transport, std::string trackID, double width, QWidget* parent = nullptr);
    TransportClock& transport;
    const std::string trackID;
    const double width;
};

} // namespace quorl::studio
