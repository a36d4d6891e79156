#include "core/instrument/TrimProcessor.h"

#include <algorithm>
#include <cmath>

namespace quorl::instrument {

float TrimProcessor::gainForDb(double gainDb) noexcept {
    if (!(gainDb >= -144.0)) return kFloorGain;  // also NaN
    return static_cast<float>(std::pow(10.0, std::min(gainDb, 24.0) / 20.0));
}

void TrimProcessor::process(std::span<const MidiEvent>, float* left, float* right, std::uint32_t frames) noexcept {
    if (frames == 0) return;
    const float target = target_.load(std::memory_order_relaxed);
    if (!primed_) {
        current_ = target;
        primed_ = true;
    }
    const float start = current_;
    const float step = (target - start) / static_cast<float>(frames);
    for (std::uint32_t k = 0; k < frames; ++k) {
        // Computed from the start rather than summed, so the ramp lands exactly on the target.
        const float g = k + 1 == frames ? target : start + step * static_cast<float>(k + 1);
        left[k] *= g;
        right[k] *= g;
    }
    current_ = target;
}

} // namespace quorl::instrument
