#pragma once

#include <string_view>

namespace quorl::studio {

// Names as a file browser orders them: letters without regard to case, runs of ASCII digits
// by their value ("Kick 2" before "Kick 10"), everything else by code point. Texts that are
// equal under those rules ("a" and "A", "01" and "1") fall back to their UTF-8 bytes, so the
// order is total and a sort never depends on where equal names started. Negative, zero
// (identical bytes only) or positive. [any-thread]
int naturalCompare(std::string_view a, std::string_view b) noexcept;

// The same without the digit rule: case-insensitive, then bytes ("Kick" right before "kick").
int caseInsensitiveCompare(std::string_view a, std::string_view b) noexcept;

struct NaturalLess {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return naturalCompare(a, b) < 0; }
};

} // namespace quorl::studio
