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
inline bool naturalLess(std::string_view a, std::string_view b) noexcept { return naturalCompare(a, b) < 0; }
// The sort key under the name list views use.
inline std::string naturalKey(std::string_view text) { return naturalSortKey(text); }

// The text folded for comparisons that ignore case: ASCII by table, anything else by Unicode
// case folding. Never reads the process locale.
std::string foldedCase(std::string_view text);

// Whether `needle` occurs in `haystack` ignoring case; an empty needle is found everywhere.
// `foldedHaystack` must already be `foldedCase` of the text searched.
bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle);
// The same for a haystack not folded yet, without a copy when it is ASCII. `foldedNeedle` must
// be `foldedCase` of the search.
bool containsIgnoringCase(std::string_view haystack, std::string_view foldedNeedle);

} // namespace quorl::studio
