#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// The UTF-8 text lower-cased by the Unicode rules (accents kept: "É" gives "é"). ASCII-only
// texts, nearly every file name, take a fast path. For what people name and read. [any-thread]
std::string lowercased(std::string_view text);

// The text with only A to Z lower-cased, every other byte kept: for file extensions and other
// words that are ASCII by rule, where no other character may come to equal one. [any-thread]
inline std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

} // namespace quorl::studio
