#pragma once

#include <string>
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

// A key whose byte order is `naturalCompare`'s order before its tie-break: texts compare as
// their keys do, then by their own bytes. Sorting many long texts by keys made once is far
// cheaper than decoding both texts at every comparison. [any-thread]
std::string naturalSortKey(std::string_view text);

struct NaturalLess {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return naturalCompare(a, b) < 0; }
};

} // namespace quorl::studio
