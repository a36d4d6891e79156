#pragma once

#include <cstdint>

namespace quorl::media {

// Little-endian fields of a file header, whatever the byte order of the machine.
inline std::uint16_t le16(const unsigned char* p) noexcept { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const unsigned char* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

} // namespace quorl::media
