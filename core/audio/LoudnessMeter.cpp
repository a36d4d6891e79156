/*
 * Measures loudness and peak in one pass over a stereo signal. Each sample goes through its
 * channel's filters into a power sum shared by both channels, and unfiltered into a ring that the
 * interpolators scan for peaks. Every full sub-block stores its mean power, and the gating runs
 * over that list only when the result is asked for.
 */
#include "core/audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorl::audio {

namespace {

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();

// Power 1.0 reads -0.691, and ten times the power adds 10.
double loudnessOf(double power) {
    return -0.691 + 10.0 * std::log10(power);
}

} // namespace

LoudnessMeter::LoudnessMeter() {
    // The K-weighting stages at 48 kHz: a high shelf, then the revised low-frequency high-pass.
    for (Channel& channel : channels_) {
        channel.shelf = Biquad{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                               0.73248077421585};
        channel.highPass = Biquad{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    }
    // Windowed-sinc interpolators at quarter-sample offsets, each scaled to unit gain at 0 Hz;
    // phase 0 is the sample itself.
    constexpr double pi = std::numbers::pi;
    for (std::uint32_t k = 0; k < kPhases; ++k) {
        double total = 0.0;
        for (std::uint32_t j = 0; j < kTaps; ++j) {
            // Phase k is centred 5 + k/4 samples back, so the interpolated values lag the input.
            const double a = static_cast<double>(j) - 5.0 - static_cast<double>(k) / 4.0;
            const double s = std::abs(a) < 1e-12 ? 1.0 : std::sin(pi * a) / (pi * a);
            const double t = (a + 6.0) / 12.0;
            // The window falls to zero at t = 1, where rounding could leave it slightly negative.
            const double w = std::max(0.42 - 0.5 * std::cos(2.0 * pi * t) + 0.08 * std::cos(4.0 * pi * t), 0.0);
            kernel_[k][j] = w * s;
            total += kernel_[k][j];
        }
        for (double& tap : kernel_[k]) tap /= total;
    }
}

void LoudnessMeter::feed(Channel& channel, double x) noexcept {
    const double y = channel.highPass.run(channel.shelf.run(x));
    channel.history[writeIndex_] = x;
    // Also covers the newest samples, which have not yet reached the interpolators' centre.
    samplePeak_ = std::max(samplePeak_, static_cast<float>(std::abs(x)));
    sum_ += y * y;
    for (std::uint32_t k = 0; k < kPhases; ++k) {
        double v = 0.0;
        // x[n - j] sits j places behind the write index in the ring.
        std::uint32_t at = writeIndex_;
        for (std::uint32_t j = 0; j < kTaps; ++j) {
            v += kernel_[k][j] * channel.history[at];
            at = at == 0 ? kTaps - 1 : at - 1;
        }
        interpolatedPeak_ = std::max(interpolatedPeak_, std::abs(v));
    }
}

void LoudnessMeter::add(const float* left, const float* right, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        feed(channels_[0], left[i]);
        feed(channels_[1], right[i]);
        // Advances only after both channels have written, since they share the index.
        writeIndex_ = (writeIndex_ + 1) % kTaps;
        if (++count_ == kSubBlockFrames) {
            // A trailing partial sub-block never gets here, so it counts towards the peaks but not
            // the loudness.
            subBlocks_.push_back(sum_ / kSubBlockFrames);
            sum_ = 0.0;
            count_ = 0;
        }
    }
}

double LoudnessMeter::integratedLufs() const {
    if (subBlocks_.size() < 4) return kNegativeInfinity;
    std::vector<double> blocks;
    // The size check above keeps this unsigned subtraction from wrapping. Blocks overlap by three
    // sub-blocks: 10 sub-blocks give 7.
    blocks.reserve(subBlocks_.size() - 3);
    for (std::size_t i = 0; i + 4 <= subBlocks_.size(); ++i)
        blocks.push_back((subBlocks_[i] + subBlocks_[i + 1] + subBlocks_[i + 2] + subBlocks_[i + 3]) / 4.0);

    auto gatedMean = [&](double threshold, bool& any) {
        double total = 0.0;
        std::size_t kept = 0;
        for (double p : blocks) {
            if (p > 0.0 && loudnessOf(p) > -70.0 && loudnessOf(p) > threshold) {
                total += p;
                ++kept;
            }
        }
        any = kept > 0;
        return kept > 0 ? total / static_cast<double>(kept) : 0.0;
    };
    bool any = false;
    const double absolute = gatedMean(kNegativeInfinity, any);
    if (!any || !(absolute > 0.0)) return kNegativeInfinity;
    // The mean is taken over powers, not decibels. A first pass at -20 sets this gate to -30; one
    // at -65 sets it to -75, where the -70 gate still decides.
    const double relative = gatedMean(loudnessOf(absolute) - 10.0, any);
    if (!any) return kNegativeInfinity;
    return loudnessOf(relative);
}

double LoudnessMeter::truePeakDb() const {
    const double m = std::max(static_cast<double>(samplePeak_), interpolatedPeak_);
    return m > 0.0 ? 20.0 * std::log10(m) : kNegativeInfinity;
}

} // namespace quorl::audio
