#pragma once

// An effect that writes a constant and never rests, so the track it sits on, and what it
// feeds, are heard without a clip.

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/instrument/PluginProcessor.h"

namespace quorl::testing {

class ConstantSource final : public instrument::PluginProcessor {
public:
    explicit ConstantSource(float level) : level_(level) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return kUnboundedRest; }
    void process(std::span<const instrument::MidiEvent>, float* left, float* right,
                 std::uint32_t frames) noexcept override {
        std::fill(left, left + frames, level_);
        std::fill(right, right + frames, level_);
    }

private:
    float level_;
};

} // namespace quorl::testing
