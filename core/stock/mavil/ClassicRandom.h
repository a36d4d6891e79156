#pragma once

#include <cstdint>

namespace quorl::stock::mavil {

// The classic engine's 32-bit xorshift step (13 left, 17 right, 5 left).
inline std::uint32_t xorshift(std::uint32_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A state as a number in [-1, 1).
inline double drawOf(std::uint32_t state) noexcept { return state / 2147483648.0 - 1.0; }

// Advances the state and maps the new one into [-1, 1).
inline double draw(std::uint32_t& state) noexcept {
    state = xorshift(state);
    return drawOf(state);
}

} // namespace quorl::stock::mavil
