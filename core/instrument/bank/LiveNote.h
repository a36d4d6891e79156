#pragma once

#include <cstdint>

namespace quorl::instrument {

// A note or controller played live (audition, remote performance) between blocks.
struct LiveNote {
    std::uint32_t trackKey = 0;   // runtime target of the track to play
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
    std::uint8_t on = 1;          // 1 note on, 0 note off
    std::int16_t controller = -1; // -1 a note; else 0-127, 128 pitch bend, 129 channel, 130 poly pressure
    std::uint16_t value = 0;      // controller value
    std::uint8_t channel = 0;     // low 4 bits used
    std::uint8_t key = 0;         // key of a polyphonic pressure event
};

} // namespace quorl::instrument
