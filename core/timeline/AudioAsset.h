#pragma once

#include <cstdint>
#include <vector>

namespace quorl::timeline {

// Decoded audio in memory, as the asset store holds it and renders are handed over.
// `right` is empty for mono audio and otherwise exactly as long as `left`.
struct AudioAsset {
    std::uint32_t number = 0; // store number; 0 until installed
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace quorl::timeline
