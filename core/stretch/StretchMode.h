#pragma once

#include <cstdint>

namespace quorl::stretch {

// The clip's stretch mode; it chooses the frame size of the phase vocoder and how eagerly
// transients reset the phases. Callers clamp stored values above 2 to `Tonal`.
enum class StretchMode : std::uint8_t {
    Balanced = 0, // 2048-point frames
    Beats = 1,    // 1024-point frames: tight transients
    Tonal = 2,    // 4096-point frames: smooth sustained tones
};

} // namespace quorl::stretch
