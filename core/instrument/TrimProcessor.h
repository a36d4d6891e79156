#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "core/instrument/PluginProcessor.h"

namespace quorl::instrument {

// The built-in trim of a track's chain: a gain that follows its committed value, ramped
// across one block so that a change never clicks. The first block plays at the target at
// once (a new trim does not swell up from unity).
class TrimProcessor final : public PluginProcessor {
public:
    // The gain a trim of -144 dB or lower plays at: a trim never reaches silence.
    static constexpr float kFloorGain = 6.3095734e-8f;

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return 0; }
    // [audio-thread] Ignores the events; ramps from the current gain to the target.
    void process(std::span<const MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;

    // [control-thread] The gain of a committed trim of `gainDb` dB: capped at +24 dB, never
    // below kFloorGain; a value that is not a number plays at the floor.
    static float gainForDb(double gainDb) noexcept;

    // [any-thread] The linear gain the trim moves to. Written by the control thread, read by
    // the audio thread once per block; one 32-bit value, so relaxed order is enough.
    void setTargetGain(float gain) noexcept { target_.store(gain, std::memory_order_relaxed); }
    float targetGain() const noexcept { return target_.load(std::memory_order_relaxed); }
    // [audio-thread] The gain reached at the end of the last block.
    float currentGain() const noexcept { return current_; }

private:
    std::atomic<float> target_{1.0f};
    float current_ = 1.0f;
    bool primed_ = false;
};

} // namespace quorl::instrument
