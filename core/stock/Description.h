#pragma once

#include <string_view>

namespace quorl::stock {

// One help-text row: a parameter key in which "*" stands for a run of characters other than
// ".", and its text, where "{n}" puts in the n-th run matched (from 1) and "{n^}" the same with
// a first lower-case letter made upper case. The tables live in static storage.
struct Description {
    std::string_view pattern;
    std::string_view text;
};

} // namespace quorl::stock
