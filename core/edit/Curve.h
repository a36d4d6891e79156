#pragma once

#include <cstdint>

namespace quorl::edit {

// The shape of a fade. Any value outside the four acts as `linear`.
enum class Curve : std::uint8_t {
    linear = 0,
    smooth = 1, // raised cosine
    fast = 2,   // rises quickly, then levels off
    slow = 3,   // rises slowly at first
};

// The fade gain of `curve` at x in 0..1.
double curveGain(Curve curve, double x) noexcept;

} // namespace quorl::edit
