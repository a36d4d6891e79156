#pragma once

#include <cstdint>

namespace quorl::stretch {

// The tempo found in a stretch of audio. All zero when no tempo was found; a tempo with
// too few beats to judge has confidence 0 and downbeat 0.
struct TempoEstimate {
    double tempo = 0.0;          // beats per minute, rounded to 0.01
    double confidence = 0.0;     // 0 … 1: how evenly the detected beats fall on the grid
    std::uint64_t downbeat = 0;  // absolute source frame of the first beat of a bar
};

} // namespace quorl::stretch
