#pragma once

#include <string>

namespace quorl::studio {

// A number with exactly `digits` decimals (0 to 17), rounded as printf rounds the exact binary
// value (ties to even) and always with a point: every number an editor draws goes through here,
// because `QString::asprintf` rounds ties away from zero and `snprintf` follows the locale.
// Not-a-number and infinities give "nan", "inf" and "-inf".
std::string formatFixed(double value, int digits);

} // namespace quorl::studio
