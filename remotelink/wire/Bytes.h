#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorl::remotelink {

// Raw bytes as the link moves them: keys, secrets, proofs and received content.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

} // namespace quorl::remotelink
