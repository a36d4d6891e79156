#pragma once

// Byte-level text checks shared by the metadata and lyrics readers. Internal to the
// domain layer; none depends on the process locale.

#include <optional>
#include <string_view>

namespace quorl::domain::detail {

// [any-thread] Every byte below 0x80 stands alone; 110xxxxx, 1110xxxx and 11110xxx start
// sequences of 2, 3 and 4 bytes whose further bytes are 10xxxxxx and lie in the text.
// Overlong forms and surrogates are not looked for.
bool isValidUtf8(std::string_view text) noexcept;

// [any-thread] A byte below 32 or the byte 127.
bool hasControlCharacter(std::string_view text) noexcept;

// [any-thread] The text as a floating-point number when the whole of it is one: an
// optional sign, digits with an optional point and exponent, or "inf"/"nan" (callers
// refuse those). Hexadecimal forms are not numbers here.
std::optional<double> parseWholeDouble(std::string_view text) noexcept;

} // namespace quorl::domain::detail
