#pragma once

#include <cstdint>

namespace quorl::pitch {

// One analysis frame of a pitch track.
struct PitchFrame {
    float note = 0.0f;         // fractional note number (69 = A 440 Hz); 0 when unvoiced
    float clarity = 0.0f;      // 0 … 1: one minus the best aperiodicity; 0 without candidates
    float level = 0.0f;        // RMS of the analysis window
    std::uint8_t voiced = 0;   // 0 or 1
};

} // namespace quorl::pitch
