#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/timeline/StreamedSamples.h"

namespace quorl::timeline {

// Decoded audio: imported and recorded media, and rendered clip versions. Held in memory in
// `left` and `right`, or streamed from a cache file (`streamed`, with both lists empty).
// The right channel is empty for mono audio; otherwise it is as long as the left.
struct AudioAsset {
    std::uint32_t number = 0;  // store number; 0 until the store gives or accepts one
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
    // Every sample is a finite number no larger than this in magnitude, as the decoder made
    // them; not a number when that is not known. The samples never change once stored.
    float sampleBound = std::numeric_limits<float>::quiet_NaN();
    // The samples read from disk a window at a time instead of held; null when held.
    std::shared_ptr<const StreamedSamples> streamed;

    std::uint64_t frames() const noexcept { return streamed ? streamed->frames() : left.size(); }
    bool stereo() const noexcept { return streamed ? streamed->stereo() : !right.empty(); }
    // The first channel's samples, frames() of them.
    const float* leftSamples() const noexcept { return streamed ? streamed->left() : left.data(); }
    // The second channel's, or the first's for mono audio.
    const float* rightSamples() const noexcept {
        if (streamed) return streamed->right();
        return right.empty() ? left.data() : right.data();
    }
};

} // namespace quorl::timeline
