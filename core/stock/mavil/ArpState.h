#pragma once

#include <array>
#include <cstdint>

#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/EventList.h"

namespace quorl::stock::mavil {

// The arpeggiator's state between blocks, and the scratch its block step sorts into.
struct ArpState {
    static constexpr std::int32_t kHeld = 32;
    // Room for every note a chord over 32 held keys and 4 octaves starts, so each one it
    // starts it can also end.
    static constexpr std::int32_t kSounding = 128;

    std::array<std::uint8_t, kHeld> heldNotes{};
    std::array<std::uint8_t, kHeld> heldVelocities{};
    std::int32_t heldCount = 0;
    std::uint8_t latchPending = 0;
    std::int32_t lastStep = -1;
    double freePhase = 0.0;
    std::uint8_t running = 0;
    std::array<std::uint8_t, kSounding> soundingNotes{};
    std::int32_t soundingCount = 0;
    double noteOffTime = -1.0;
    std::uint32_t arpRandom = 0xC0FFEE;

    // The merge sort's other half, as large as the block's event list, made with the device so
    // a dense block never allocates on the render thread.
    std::array<instrument::MidiEvent, EventList::kCapacity> sortScratch{};
};

} // namespace quorl::stock::mavil
