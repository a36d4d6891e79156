#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// A plug-in's state as the project stores it: standard Base64 without line breaks.
std::string encodePluginState(const std::vector<std::uint8_t>& bytes);
// None unless the text is strict Base64: a length that is a multiple of four, only the
// standard alphabet, and at most two "=" at the very end. Blanks and line breaks do not read.
std::optional<std::vector<std::uint8_t>> decodePluginState(std::string_view text);

} // namespace quorl::studio
