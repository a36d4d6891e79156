#pragma once

// Numbers written into tags: always with a decimal point and digits that no process
// locale can change.

#include <charconv>
#include <string>

namespace quorl::tags {

// `value` in fixed notation with `decimals` digits after the point ("-4.00").
inline std::string fixedDecimal(double value, int decimals) {
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

} // namespace quorl::tags
