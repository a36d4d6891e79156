/*
 * Turns a block of mono samples into peak-held levels in dB. The constructor works out the window
 * and each level's bin range once, so an update only windows, transforms, takes the strongest bin
 * of each range and converts its power. The fall is counted per update, so its speed in time
 * depends on how often the caller updates.
 */
#include "studio/ui/devices/eq/EqAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::studio {

SpectrumAnalyzer::SpectrumAnalyzer(std::size_t size)
    : size_(size), fft_(size), window_(size), windowed_(size), spectrum_(size / 2 + 1), magnitudes_(size / 2) {
    // The periodic, unnormalised Hann window.
    for (std::size_t k = 0; k < size; ++k)
        window_[k] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(k) / double(size))));
    const double binWidth = 48000.0 / double(size);
    const std::size_t last = size / 2 - 1;
    bins_.reserve(levelCount);
    for (std::size_t i = 0; i < levelCount; ++i) {
        const double from = 20.0 * std::pow(1000.0, double(i) / double(levelCount));
        const double to = 20.0 * std::pow(1000.0, double(i + 1) / double(levelCount));
        // The DC bin is never used; each level covers at least one bin.
        const std::size_t lo = std::max<std::size_t>(std::size_t(from / binWidth), 1);
        // With size 4096 a bin is 11.72 Hz wide, so level 0 (20 to 20.6 Hz) gets bin 1 alone, and
        // the lowest levels share bins.
        const std::size_t hi = std::max(std::min(std::size_t(to / binWidth), last), lo);
        bins_.emplace_back(lo, hi);
    }
}

void SpectrumAnalyzer::update(const float* samples, std::size_t count, std::vector<float>& into) {
    if (count < size_) return;
    for (std::size_t k = 0; k < size_; ++k) windowed_[k] = samples[k] * window_[k];
    fft_.forward(windowed_.data(), spectrum_.data());
    const std::size_t half = size_ / 2;
    for (std::size_t m = 0; m < half; ++m) magnitudes_[m] = std::norm(spectrum_[m]);
    // The transform is the plain DFT: a windowed full-scale sine on a bin has |X|² = n²/16.
    const double scale = 16.0 / (double(size_) * double(size_));
    const std::size_t levels = std::min(bins_.size(), into.size());
    for (std::size_t i = 0; i < levels; ++i) {
        const auto [lo, hi] = bins_[i];
        // Size 2 has no bin but DC, so its ranges start past the magnitudes and nothing is
        // written.
        if (hi < lo || lo >= half) break;
        const float peak = *std::max_element(magnitudes_.begin() + std::ptrdiff_t(lo),
                                             magnitudes_.begin() + std::ptrdiff_t(hi) + 1);
        const double power = double(peak) * scale;
        // The floor keeps silence out of the logarithm and reads as -140 dB.
        const float level = float(10.0 * std::log10(std::max(power, 1e-14)));
        into[i] = std::max(level, into[i] - 0.7f);
    }
}

} // namespace quorl::studio
