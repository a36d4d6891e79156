#pragma once

#include <cstdint>

namespace quorl::audio {

// Fades the device output in or out over 64 frames around starts, stops and device
// switches, so the output never jumps.
class OutputRamp {
public:
    static constexpr std::uint32_t kSteps = 64;

    // [audio-thread] Gain and target 1 when audible, else 0; no ramp in progress.
    void reset(bool audible) noexcept;
    // [audio-thread] A new target starts a 64-frame ramp; the same target changes nothing.
    void setAudible(bool audible) noexcept;
    // [audio-thread] Ramps and multiplies both channels in place. Nothing for a null
    // buffer or zero frames.
    void apply(float* left, float* right, std::uint32_t frames) noexcept;
    // [audio-thread] The gain reached so far.
    float gain() const noexcept { return gain_; }

private:
    float gain_ = 1.0f;
    float target_ = 1.0f;
    std::uint32_t steps_ = 0;
};

} // namespace quorl::audio
