#include "core/stock/dsp/TruePeak.h"

#include <cmath>
#include <numbers>

namespace quorl::stock::dsp {
namespace {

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
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double u = x / 33.0;
            const double window = std::fabs(u) < 1.0 ? besselI0(beta * std::sqrt(1.0 - u * u)) / norm : 0.0;
            raw[j] = sinc * window;
            sum += raw[j];
        }
        for (std::uint32_t j = 0; j < kTaps; ++j) taps_[j][i - 1] = static_cast<float>(raw[j] / sum);
    }
}

namespace {

// std::fmax without the library call: a quiet NaN on either side yields the other operand.
inline float larger(float peak, float candidate) noexcept {
    return candidate > peak || peak != peak ? candidate : peak;
}

using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const float* p) noexcept {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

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
    for (std::uint32_t p = 0; p < kPhases; ++p) peak = larger(peak, std::fabs(dots[p]));
    return peak;
}

// Four frames at a time, each phase of each frame summed over the taps in the same order as
// push() so every result is the same to the bit; the four frames' sums are independent, which
// hides the latency of the additions.
void TruePeak::process(const float* samples, float* peaks, std::uint32_t count) noexcept {
    constexpr std::uint32_t kChunk = 64;
    // The newest 63 samples, then the chunk: frame f's window is line[f .. f + 63].
    float line[kTaps - 1 + kChunk];
    while (count > 0) {
        const std::uint32_t n = count < kChunk ? count : kChunk;
        const float* window = history_.data() + position_;  // oldest first
        for (std::uint32_t j = 1; j < kTaps; ++j) line[j - 1] = window[j];
        for (std::uint32_t f = 0; f < n; ++f) {
            line[kTaps - 1 + f] = samples[f];
            history_[position_] = samples[f];
            history_[position_ + kTaps] = samples[f];
            position_ = (position_ + 1) & (kTaps - 1);
        }
        std::uint32_t f = 0;
        for (; f + 4 <= n; f += 4) {
            Lanes low[4] = {}, high[4] = {};
            for (std::uint32_t j = 0; j < kTaps; ++j) {
                const Lanes t0 = load(taps_[j].data()), t1 = load(taps_[j].data() + 4);
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const float x = line[f + k + j];
                    low[k] += x * t0;
                    high[k] += x * t1;
                }
            }
            for (std::uint32_t k = 0; k < 4; ++k) {
                float peak = std::fabs(line[f + k + 31]);
                for (std::uint32_t p = 0; p < 4; ++p) peak = larger(peak, std::fabs(low[k][p]));
                for (std::uint32_t p = 0; p < kPhases - 4; ++p) peak = larger(peak, std::fabs(high[k][p]));
                peaks[f + k] = peak;
            }
        }
        for (; f < n; ++f) {
            Lanes low = {}, high = {};
            for (std::uint32_t j = 0; j < kTaps; ++j) {
                const float x = line[f + j];
                low += x * load(taps_[j].data());
                high += x * load(taps_[j].data() + 4);
            }
            float peak = std::fabs(line[f + 31]);
            for (std::uint32_t p = 0; p < 4; ++p) peak = larger(peak, std::fabs(low[p]));
            for (std::uint32_t p = 0; p < kPhases - 4; ++p) peak = larger(peak, std::fabs(high[p]));
            peaks[f] = peak;
        }
        samples += n;
        peaks += n;
        count -= n;
    }
}

void TruePeak::reset() noexcept {
    history_.fill(0.0f);
    position_ = 0;
}

} // namespace quorl::stock::dsp
