#pragma once

#include <array>
#include <cstdint>

namespace quorl::platform {

// The output buffers of one render block, one non-interleaved channel per buffer.
struct AudioBufferList {
    static constexpr std::uint32_t kMaxBuffers = 8;

    std::uint32_t count = 0;
    std::array<float*, kMaxBuffers> data{};
};

} // namespace quorl::platform
