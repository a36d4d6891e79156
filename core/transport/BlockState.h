#pragma once

#include <cstdint>

namespace quorl::transport {

// The transport's plan for one block, handed to the render pipeline.
struct BlockState {
    std::uint8_t playing = 0;
    std::uint64_t position = 0;  // play position at the block start
    std::uint64_t discontinuities = 0;
    // Frames of this block that advance the timeline before any loop wrap: the whole
    // block, the frames after the count-in, or the frames up to the loop end.
    std::uint32_t timelineFrames = 0;
    std::uint64_t wrapPosition = 0;  // the loop start when the loop wraps in this block
    std::uint8_t wrapped = 0;
    std::uint32_t countInFrames = 0;  // count-in frames of this block; they come first
    std::uint64_t countInElapsed = 0;  // count-in frames played before this block
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
};

} // namespace quorl::transport
