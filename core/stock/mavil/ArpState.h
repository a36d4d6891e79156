#pragma once

#include <array>
#include <cstdint>

namespace quorl::stock::mavil {

// The arpeggiator's state between blocks.
struct ArpState {
    std::array<std::uint8_t, 32> heldNotes{};
    std::array<std::uint8_t, 32> heldVelocities{};
    std::int32_t heldCount = 0;
    std::uint8_t latchPending = 0;
    std::int32_t lastStep = -1;
    double freePhase = 0.0;
    std::uint8_t running = 0;
    std::array<std::uint8_t, 32> soundingNotes{};
    std::int32_t soundingCount = 0;
    double noteOffTime = -1.0;
    std::uint32_t arpRandom = 0xC0FFEE;
};

} // namespace quorl::stock::mavil
