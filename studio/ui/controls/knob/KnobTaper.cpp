/*
 * Converts between a value and its travel with two inverse functions that clamp their input before
 * applying the taper.
 */
#include "studio/ui/controls/knob/KnobTaper.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

double knobTravel(double x, KnobRange r, KnobTaper taper) {
    // Comparing with not-a-number is false, which sends it to the lower bound.
    x = x >= r.lower ? std::min(x, r.upper) : r.lower;
    switch (taper) {
    case KnobTaper::linear:
        return (x - r.lower) / (r.upper - r.lower);
    case KnobTaper::log:
        // With 20 to 20000, 200 gives log(10) / log(1000), a third of the travel.
        return std::log(x / r.lower) / std::log(r.upper / r.lower);
    case KnobTaper::quadratic:
        return std::sqrt((x - r.lower) / (r.upper - r.lower));
    }
    return 0;
}

double knobValueAtTravel(double t, KnobRange r, KnobTaper taper) {
    t = t >= 0 ? std::min(t, 1.0) : 0.0;
    switch (taper) {
    case KnobTaper::linear:
        return r.lower + t * (r.upper - r.lower);
    case KnobTaper::log:
        return r.lower * std::pow(r.upper / r.lower, t);
    case KnobTaper::quadratic:
        return r.lower + t * t * (r.upper - r.lower);
    }
    return r.lower;
}

} // namespace quorl::studio
