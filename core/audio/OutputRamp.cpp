#include "core/audio/OutputRamp.h"

namespace quorl::audio {

void OutputRamp::reset(bool audible) noexcept {
    gain_ = target_ = audible ? 1.0f : 0.0f;
    steps_ = 0;
}

void OutputRamp::setAudible(bool audible) noexcept {
    const float target = audible ? 1.0f : 0.0f;
    if (target == target_) return;
    target_ = target;
    steps_ = kSteps;
}

void OutputRamp::apply(float* left, float* right, std::uint32_t frames) noexcept {
    if (left == nullptr || right == nullptr || frames == 0) return;
    if (steps_ == 0) {
        // At rest: one gain for the block, in a loop the compiler turns into vectors.
        const float g = gain_;
        for (std::uint32_t i = 0; i < frames; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
        return;
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (steps_ > 0) {
            // Equal steps: each covers 1/steps of what remains, so the last lands exactly.
            gain_ += (target_ - gain_) / static_cast<float>(steps_);
            --steps_;
        }
        left[i] *= gain_;
        right[i] *= gain_;
    }
}

} // namespace quorl::audio
