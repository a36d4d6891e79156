#pragma once

#include <cmath>

namespace quorl::studio::MeterLength {

// The lit share of a meter for a linear level (1.0 is full scale): linear in decibels from
// −60 dBFS (nothing) to +6 dBFS (all), so 0 dBFS lies at 10/11. Silence, negative levels and
// levels that are not a number light nothing.
inline double fraction(float level) {
    if (!(level > 0.0f)) return 0.0;
    const double f = (20.0 * std::log10(double(level)) + 60.0) / 66.0;
    if (!(f >= 0.0)) return 0.0;
    return f > 1.0 ? 1.0 : f;
}

// The lit length in points on whole device pixels: round(scale × fraction × length) / scale,
// halves away from zero. A scale that is not a positive number counts as 1.
inline double lit(double fraction, double length, double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    return std::round(scale * fraction * length) / scale;
}

// The overload zone: above +1.38 dBFS, a level above about 1.1722.
inline bool hot(double fraction) { return fraction > 0.93; }

} // namespace quorl::studio::MeterLength
