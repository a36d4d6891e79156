#include "core/stock/dsp/TruePeak.h"

#include <cmath>

namespace quorl::stock::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The modified Bessel function of order 0 by its power series.
double besselI0(double y) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 39; ++k) {
        const double factor = y / (2.0 * k);
        term *= factor * factor;
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

} // namespace

TruePeak::TruePeak() {
    const double beta = 9.0;
    const double norm = besselI0(beta);
    for (std::uint32_t i = 1; i <= kPhases; ++i) {
        double raw[kTaps];
        double sum = 0.0;
        for (std::uint32_t j = 0; j < kTaps; ++j) {
            const double x = static_cast<double>(j) - 31.0 - static_cast<double>(i) / 8.0;
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double u = x / 33.0;
            const double window = std::fabs(u) < 1.0 ? besselI0(beta * std::sqrt(1.0 - u * u)) / norm : 0.0;
            raw[j] = sinc * window;
            sum += raw[j];
        }
        for (std::uint32_t j = 0; j < kTaps; ++j) taps_[j][i - 1] = static_cast<float>(raw[j] / sum);
    }
}

float TruePeak::push(float sample) noexcept {
    history_[position_] = sample;
    history_[position_ + kTaps] = sample;
    position_ = (position_ + 1) & (kTaps - 1);
    const float* window = history_.data() + position_;  // oldest first
    float dots[8] = {};
    for (std::uint32_t j = 0; j < kTaps; ++j) {
        const float x = window[j];
        for (std::uint32_t p = 0; p < 8; ++p) dots[p] += x * taps_[j][p];
    }
    float peak = std::fabs(window[31]);
    for (std::uint32_t p = 0; p < kPhases; ++p) peak = std::fmax(peak, std::fabs(dots[p]));
    return peak;
}

void TruePeak::reset() noexcept {
    history_.fill(0.0f);
    position_ = 0;
}

} // namespace quorl::stock::dsp
