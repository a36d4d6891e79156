#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// The order people expect of names in lists ("Track 2" before "Track 10"): letters compared
// without case, runs of ASCII digits compared by their value. Texts equal that way (they differ
// only in case or in leading zeros) are ordered by their folded bytes, so the order is total.
// It never reads the process locale, so the C locale CI runs under sorts as a desktop does.
// Any thread.
int naturalCompare(std::string_view a, std::string_view b);
inline bool naturalLess(std::string_view a, std::string_view b) { return naturalCompare(a, b) < 0; }

// A text whose plain byte order is the natural order of the texts it was made from (ties as
// above aside): the folded text with each digit run written as its count of significant digits
// and those digits. A long list is sorted by making every key once.
std::string naturalKey(std::string_view text);

// The text folded for comparisons that ignore case: ASCII by table, anything else by Unicode
// case folding.
std::string foldedCase(std::string_view text);

// Whether `needle` occurs in `haystack` ignoring case; an empty needle is found everywhere.
// `foldedHaystack` must already be `foldedCase` of the text searched.
bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle);
// The same for a haystack not folded yet, without a copy when it is ASCII. `foldedNeedle` must
// be `foldedCase` of the search.
bool containsIgnoringCase(std::string_view haystack, std::string_view foldedNeedle);

} // namespace quorl::studio
