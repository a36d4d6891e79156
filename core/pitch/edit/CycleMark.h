#pragma once

#include <cstdint>

namespace quorl::pitch {

// One pitch period's mark on the rendered samples; marks are strictly increasing.
struct CycleMark {
    std::int64_t position = 0;  // frame within the samples that were marked
    std::uint8_t voiced = 0;    // 1 on a pitch period, 0 on the fixed grid of unvoiced audio
};

} // namespace quorl::pitch
