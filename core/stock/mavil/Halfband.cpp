/*
 * Computes the 47 low-pass coefficients once per filter, as a sinc shaped by a Kaiser window and
 * scaled to a sum of 1.
 */
#include "core/stock/mavil/Halfband.h"

#include <cmath>
#include <numbers>

namespace quorl::stock::mavil {
namespace {

// The modified Bessel function of order 0 from its power series, to 1e-12 of the sum.
double besselI0(double x) noexcept {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j <= 39; ++j) {
        const double factor = x / 2.0 / j;
        term *= factor * factor;
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

} // namespace

Halfband::Halfband() noexcept {
    double raw[kTaps];
    double total = 0.0;
    const double norm = besselI0(8.0);
    for (std::uint32_t n = 0; n < kTaps; ++n) {
        const double c = static_cast<double>(n) - 23.0;
        // At the centre, n = 23, the quotient would be 0/0, so its limit 0.5 is used; at the other
        // even distances the sine is nearly zero, which gives a halfband its vanishing taps.
        const double sinc = std::fabs(c) < 1e-9 ? 0.5 : std::sin(std::numbers::pi * c / 2.0) / (std::numbers::pi * c);
        const double r = c / 24.0;
        const double window = besselI0(8.0 * std::sqrt(std::fmax(1.0 - r * r, 0.0))) / norm;
        raw[n] = sinc * window;
        total += raw[n];
    }
    for (std::uint32_t n = 0; n < kTaps; ++n) taps_[n] = static_cast<float>(raw[n] / total);
}

} // namespace quorl::stock::mavil
