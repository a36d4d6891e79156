#pragma once

#include <cstdint>

namespace quorl::instrument {

// Where one sounding sampler voice of a slot is, as the control side reads it.
struct Playhead {
    std::uint8_t zone = 0;
    float position = 0.0f;  // 0 to 1 across the zone's sample
    float level = 0.0f;     // 0 to 1
};

} // namespace quorl::instrument
