#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/SlidingMinimum.h"
#include "core/stock/dsp/TruePeak.h"

namespace quorl::stock {

// The built-in true-peak limiter: a fixed latency of 127 frames, inter-sample peaks estimated
// at eight times the rate, the lowest needed gain held over 96 frames, an instant attack, a
// release and a 96-frame average, then a hard clip at the ceiling. "Warm" saturates before
// limiting; the link mixes the two channels' detection. Display feed: 259 floats, the history
// of window minima of the applied gain in dB (oldest first, one per 1024 frames), then the last
// window's minimum and its input and output peaks in dB.
class Limiter : public Device {
public:
    static constexpr std::uint32_t kLatencyFrames = 127;
    static constexpr std::uint32_t kWindow = 96;
    static constexpr std::size_t kVisualSize = 259;

    Limiter();

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return kLatencyFrames; }
    // [audio-thread] Clears the delay, the detectors and the gain state; the smoothed gains,
    // the ceiling and the display history stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Limits both channels in place.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

private:
    std::array<std::array<float, 256>, 2> delay_{};
    std::uint32_t delayPosition_ = 0;
    std::array<dsp::TruePeak, 2> truePeak_;
    std::array<dsp::SlidingMinimum, 2> minimum_{dsp::SlidingMinimum(kWindow), dsp::SlidingMinimum(kWindow)};
    std::array<double, 2> gain_{1.0, 1.0};
    std::array<std::array<float, kWindow>, 2> average_{};
    std::array<double, 2> averageSum_{kWindow, kWindow};
    std::uint32_t averagePosition_ = 0;
    double activity_ = 0.0;
    double releaseTime_ = -1.0, releaseStep_ = 0.0;  // the last release time (s) and its step
    double inputGain_ = 1.0, inputTarget_ = 1.0;
    double ceiling_ = 0.8912509381337456, ceilingTarget_ = 0.8912509381337456;
    double outputGain_ = 1.0, outputTarget_ = 1.0;

    float windowMinimum_ = 1.0f;  // linear; the logarithm is taken once per window
    float inputPeak_ = 0.0f;      // linear
    float outputPeak_ = 0.0f;
    std::uint32_t windowCount_ = 0;
    std::array<float, 256> history_{};
    std::uint32_t historyPosition_ = 0;
    float latchedMinimum_ = 0.0f, latchedInput_ = -240.0f, latchedOutput_ = -240.0f;
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
