#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace quorl::timeline {

// Decoded audio held in memory: imported and recorded media, and rendered clip versions.
// The right channel is empty for mono audio; otherwise it is as long as the left.
struct AudioAsset {
    std::uint32_t number = 0;  // store number; 0 until the store gives or accepts one
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
    // Every sample is a finite number no larger than this in magnitude, as the decoder made
    // them; not a number when that is not known. The samples never change once stored.
    float sampleBound = std::numeric_limits<float>::quiet_NaN();

    std::uint64_t frames() const noexcept { return left.size(); }
};

} // namespace quorl::timeline
