#pragma once

#include <optional>

namespace quorl::studio {

// How a knob's range maps onto its travel (0 at the start of the scale, 1 at its end): evenly,
// equal travel for equal ratios (both bounds above zero), or with more travel for the lower
// part of the range.
enum class KnobTaper { linear, log, quadratic };

struct KnobRange {
    double lower = 0, upper = 1;
};

// Value to travel; the value is clamped into the range first (not-a-number becomes the lower
// bound).
double knobTravel(double value, KnobRange range, KnobTaper taper);
// Travel to value; the travel is clamped into 0…1 first (not-a-number becomes 0).
double knobValueAtTravel(double travel, KnobRange range, KnobTaper taper);

// The plain arithmetic of one knob drag: each value comes from the travel at the press and the
// whole travel since, 160 points sweeping the scale (0.15 of that with Shift).
struct KnobGesture {
    std::optional<double> startTravel;
    bool dragging = false;

    void began(double value, KnobRange range, KnobTaper taper) {
        startTravel = knobTravel(value, range, taper);
        dragging = true;
    }
    double changed(double dx, double dy, bool shift, KnobRange range, KnobTaper taper) const {
        const double t = startTravel.value_or(0) + (dx + dy) / 160 * (shift ? 0.15 : 1.0);
        return knobValueAtTravel(t, range, taper);
    }
    void ended() {
        startTravel.reset();
        dragging = false;
    }
};

} // namespace quorl::studio
