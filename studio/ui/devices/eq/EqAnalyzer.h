#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/stretch/RealFft.h"

namespace quorl::studio {

// Mono audio at 48000 frames per second as 240 levels in dB on a logarithmic scale from 20 Hz
// to 20 kHz, with a peak hold that lets each level fall by 0.7 dB per update. A full-scale sine
// on an FFT bin reads 0 dB. Not thread-safe: one update at a time reuses the buffers.
class SpectrumAnalyzer {
public:
    static constexpr std::size_t levelCount = 240;

    // `size` must be a power of two of at least 2; everything is allocated here.
    explicit SpectrumAnalyzer(std::size_t size);

    std::size_t size() const { return size_; }
    // The first and last FFT bin (inclusive) of each level.
    const std::vector<std::pair<std::size_t, std::size_t>>& bins() const { return bins_; }

    // Reads the first `size` samples (fewer does nothing) and updates `into` in place: each
    // level becomes the larger of its new reading and itself less 0.7 dB.
    void update(const float* samples, std::size_t count, std::vector<float>& into);
    void update(const std::vector<float>& samples, std::vector<float>& into) {
        update(samples.data(), samples.size(), into);
    }

private:
    std::size_t size_;
    stretch::RealFft fft_;
    std::vector<float> window_;
    std::vector<float> windowed_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> magnitudes_;
    std::vector<std::pair<std::size_t, std::size_t>> bins_;
};

} // namespace quorl::studio
