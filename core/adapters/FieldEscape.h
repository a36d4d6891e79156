#pragma once

#include <string>
#include <string_view>

namespace quorl::adapters::detail {

// [any-thread] Pure functions. The escaping shared by the engine's line formats: backslash, tab, line feed and
// carriage return become "\\", "\t", "\n" and "\r"; every other byte stays as it is.
std::string escapeField(std::string_view text);

// Reverses escapeField into `out` (cleared first). False when a backslash is the last
// byte or is followed by anything but a backslash, n, r or t; `out` then holds what
// was decoded before the fault.
bool unescapeField(std::string_view field, std::string& out);

} // namespace quorl::adapters::detail
