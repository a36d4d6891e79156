#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/instrument/PluginProcessor.h"

namespace quorl::instrument {

// The live instrument and note-effect processors of every instrument slot. Pointers only: the
// processors stay owned by the project handle's live plug-in map and outlive every table that
// names them.
struct InstrumentPlugins {
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kNoteEffects = 8;

    std::array<PluginProcessor*, kSlots> instruments{};
    std::array<std::array<PluginProcessor*, kNoteEffects>, kSlots> noteEffects{};
    std::array<std::uint8_t, kSlots> noteEffectCounts{};  // at most 8
    // 1 when the track holds an instrument device whose processor is not live: the slot stays
    // silent instead of falling back to the built-in keys.
    std::array<std::uint8_t, kSlots> instrumentMissing{};
};

} // namespace quorl::instrument
