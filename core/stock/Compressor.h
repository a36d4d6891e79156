#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock {

// The built-in compressor: four characters (Clean, Opto, Glue, Punch), an external sidechain
// with its own high-pass, an optional 3 ms look-ahead, automatic makeup and release, a dry/wet
// mix and a display feed of gain-change history with input and output peaks (259 floats:
// 256 window minima of the gain change in dB oldest first, then the last window's gain change,
// input peak and output peak). Runs at 48000 frames per second.
class Compressor : public Device {
public:
    static constexpr std::uint32_t kLookAheadFrames = 144;
    static constexpr std::size_t kVisualSize = 259;

    Compressor();

    Role role() const noexcept override { return Role::AudioEffect; }
    // [control-thread] 144 while the look-ahead is on, else 0.
    std::uint32_t latencyFrames() const noexcept override;
    bool acceptsSidechain() const noexcept override { return true; }
    // [audio-thread] Clears the rings, the detector and the gain state; the look-ahead blend,
    // the output smoothing, the filter design and the meters stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Compresses both channels in
    // place and publishes the display feed.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

private:
    void designHighPass(double frequency) noexcept;

    std::array<std::array<float, 256>, 2> rings_{};
    std::uint32_t ringPosition_ = 0;
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    std::array<double, 2> s1_{}, s2_{};
    double designedHz_ = -1.0;
    double meanSquare_ = 0.0;
    double gainChange_ = 0.0;   // G, dB
    double slowGain_ = 0.0;     // F, dB
    double slowDepth_ = 0.0;    // H, 0..1
    std::array<float, 2> previousOutput_{};
    double lookAhead_ = 0.0;    // the blend towards the delayed signal, 0..1
    // The last release time (ms) and gain change (dB) with what they gave, reused while the
    // inputs repeat.
    double releaseTime_ = -1.0, releaseCoefficient_ = 0.0;
    double gainChangeOfGain_ = 0.0, gainOfChange_ = 1.0;
    double makeup_ = 1.0, makeupTarget_ = 1.0;
    double mix_ = 1.0, mixTarget_ = 1.0;
    double output_ = 1.0, outputTarget_ = 1.0;

    float windowMinimum_ = 0.0f;
    float inputPeak_ = 0.0f;    // linear; shown as at least -120 dB
    float outputPeak_ = 0.0f;
    std::uint32_t windowCount_ = 0;
    std::array<float, 256> history_{};
    std::uint32_t historyPosition_ = 0;
    float latchedGain_ = 0.0f, latchedInput_ = -120.0f, latchedOutput_ = -120.0f;
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
