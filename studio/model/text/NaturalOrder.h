#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// The order people expect of names in lists ("Track 2" before "Track 10"): letters compared
// without case, runs of ASCII digits compared by their value (leading zeros ignored, then the
// shorter run first to keep the order total). It never reads the process locale, so the C
// locale CI runs under sorts as a desktop does. Any thread.
int naturalCompare(std::string_view a, std::string_view b);
inline bool naturalLess(std::string_view a, std::string_view b) { return naturalCompare(a, b) < 0; }

// The text folded for comparisons that ignore case: ASCII by table, anything else by Unicode
// case folding. Equal folds mean equal texts for `naturalCompare` apart from digit runs.
std::string foldedCase(std::string_view text);

// Whether `needle` occurs in `haystack` ignoring case; an empty needle is found everywhere.
// `foldedHaystack` must already be `foldedCase` of the text searched.
bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle);

} // namespace quorl::studio
