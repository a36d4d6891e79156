#include "core/stock/dsp/Oversampler2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::stock::dsp {

namespace oversampler2 {

// The zero-order modified Bessel function of the first kind, by its power series, summed until
// a term falls below 1e-12 of the sum (at most 39 terms).
double besselI0(double x) noexcept {
    double sum = 1.0;
    double factor = 1.0;  // (x/2)^k / k!
    for (int k = 1; k <= 39; ++k) {
        factor *= (x / 2.0) / k;
        const double term = factor * factor;
        if (term < 1e-12 * sum) break;
        sum += term;
    }
    return sum;
}

} // namespace oversampler2

Oversampler2::Oversampler2() noexcept {
    constexpr double kBeta = 8.0;
    const double norm = oversampler2::besselI0(kBeta);
    double sum = 0.0;
    for (std::size_t i = 0; i < kTaps; ++i) {
        const double c = static_cast<double>(i) - 23.0;
        const double ideal = c == 0.0 ? 0.5 : std::sin(std::numbers::pi * c / 2.0) / (std::numbers::pi * c);
        const double r = c / 24.0;
        const double window = oversampler2::besselI0(kBeta * std::sqrt(std::max(1.0 - r * r, 0.0))) / norm;
        taps_[i] = ideal * window;
        sum += taps_[i];
    }
    for (double& tap : taps_) tap /= sum;
}

void Oversampler2::clear() noexcept {
    up_.fill(0.0f);
    down_.fill(0.0f);
    upPosition_ = 0;
    downPosition_ = 0;
}

double Oversampler2::write(std::array<float, 2 * kTaps>& ring, std::uint64_t& position, float value) noexcept {
    ring[position] = value;
    ring[position + kTaps] = value;
    position = position + 1 == kTaps ? 0 : position + 1;
    // The window starts at the oldest value, which sits where the next one will be written.
    // Four running sums keep the additions from waiting on one another; their order is fixed,
    // so the result does not depend on the compiler.
    const float* window = ring.data() + position;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= kTaps; j += 4) {
        s0 += taps_[j] * static_cast<double>(window[j]);
        s1 += taps_[j + 1] * static_cast<double>(window[j + 1]);
        s2 += taps_[j + 2] * static_cast<double>(window[j + 2]);
        s3 += taps_[j + 3] * static_cast<double>(window[j + 3]);
    }
    for (; j < kTaps; ++j) s0 += taps_[j] * static_cast<double>(window[j]);
    return (s0 + s1) + (s2 + s3);
}

} // namespace quorl::stock::dsp
