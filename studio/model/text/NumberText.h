#pragma once

#include <cstdint>
#include <string>

namespace quorl::studio {

// Number texts that never depend on the process locale (std::to_chars underneath).
std::string decimalText(std::int64_t value);
// `value` with exactly `digits` digits after the point, padded with zeros on the left to
// `width` characters in all ("%0*.*f").
std::string fixedText(double value, int digits, int width = 0);

} // namespace quorl::studio
