#pragma once

#include <cstdint>

namespace quorl::transport {

// The transport after one block, handed back to the control side.
struct Snapshot {
    std::uint64_t blockCounter = 0;
    std::uint64_t discontinuities = 0;
    std::uint8_t playing = 0;
    std::uint64_t position = 0;  // after the block
    double sampleRate = 0.0;
    std::uint32_t frames = 0;
    std::uint64_t deviceGaps = 0;
    std::uint64_t countInRemaining = 0;
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
};

} // namespace quorl::transport
