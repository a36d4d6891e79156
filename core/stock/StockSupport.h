#pragma once

// Internal to the stock devices: text and value helpers several devices share.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quorl::stock::detail {

inline bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// printf's "%.*f" (or "%+.*f") without the process locale, which a toolkit may have changed.
inline void appendFixed(std::string& out, double value, int precision, bool sign = false) {
    char digits[352];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    if (error != std::errc{}) return;
    if (sign && digits[0] != '-') out += '+';
    out.append(digits, end);
}

// The choice a stepped parameter's value stands for, `lo` for a value that is not a number.
inline int steps(double value, int lo, int hi) noexcept {
    return std::isfinite(value) ? std::clamp(static_cast<int>(std::lround(value)), lo, hi) : lo;
}

} // namespace quorl::stock::detail
