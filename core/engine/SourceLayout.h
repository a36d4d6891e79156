#pragma once

#include <array>
#include <cstdint>

namespace quorl::engine {

// The tracks the render callback processes, by runtime target, in graph order. Slot i of every
// per-track buffer of the engine belongs to keys[i].
struct SourceLayout {
    static constexpr std::uint32_t kMaxSlots = 64;

    std::uint32_t count = 0;  // at most 64
    std::array<std::uint32_t, kMaxSlots> keys{};
};

} // namespace quorl::engine
