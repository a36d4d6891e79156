#pragma once

#include <cstdint>

namespace quorl::stock::dsp {

// The 32-bit xorshift generator (shifts 13 left, 17 right, 5 left) of the built-in devices. Each
// device starts from a fixed non-zero state of its own, so it renders the same from
// construction; a reset keeps the state running.
struct XorShift32 {
    std::uint32_t state = 1;

    // [audio-thread] Advances the state and returns it.
    std::uint32_t next() noexcept {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

} // namespace quorl::stock::dsp
