#pragma once

#include <cstdint>

namespace quorl::timeline {

// Where the renderer writes one track's clips: two buffers of at least the block's frames.
struct TrackOutput {
    std::uint32_t trackKey = 0;
    float* left = nullptr;
    float* right = nullptr;
};

} // namespace quorl::timeline
