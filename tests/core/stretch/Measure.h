#pragma once

// Measurements of rendered test signals.
#include "core/stretch/RealFft.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace quorl::testing {

// Frequency in Hz from the upward zero crossings of [from, to), interpolated between
// samples: exact enough for a clean sine to well under a cent over a second.
inline double crossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Magnitude-weighted mean frequency of the Hann-windowed 4096 frames from `from`.
inline double spectralCentroid(const std::vector<float>& x, std::size_t from, double rate) {
    constexpr std::size_t n = 4096;
    stretch::RealFft fft(n);
    std::vector<float> frame(n);
    for (std::size_t j = 0; j < n; ++j) frame[j] = x[from + j] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * j / n));
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(frame.data(), bins.data());
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double m = std::abs(bins[k]);
        weighted += m * double(k) * rate / double(n);
        total += m;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

} // namespace quorl::testing
