#pragma once

#include <cstdint>

namespace quorl::instrument {

// Where the instrument sound of one track goes in a block: its track buffers, which the bank
// adds into.
struct InstrumentOutput {
    std::uint32_t trackKey = 0;
    float* left = nullptr;
    float* right = nullptr;
};

} // namespace quorl::instrument
