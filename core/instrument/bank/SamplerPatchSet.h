#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/instrument/Patch.h"

namespace quorl::instrument {

// The sampler patch of every instrument slot, prepared for playback on the control side. A
// slot whose present flag is 0 plays the bank's built-in keys. The sample data the patches
// point into belongs to the asset store or to the bank and outlives the set.
struct SamplerPatchSet {
    static constexpr std::size_t kSlots = 64;

    std::array<std::uint8_t, kSlots> present{};
    std::array<Patch, kSlots> patches{};
};

} // namespace quorl::instrument
