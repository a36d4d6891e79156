#pragma once

#include <cstdint>
#include <string_view>

namespace quorl::adapters {

// CityHash64 as published in version 1.0 of CityHash, without seed. Render cache file
// names are made of it, so the values must never change: later versions of the
// algorithm give other hashes and are not interchangeable.
std::uint64_t cityHash64(std::string_view bytes) noexcept;

} // namespace quorl::adapters
