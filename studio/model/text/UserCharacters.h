#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorl::studio {

// Characters as the user sees them (grapheme clusters), not bytes or code points.
struct UserCharacters {
    std::size_t count = 0;  // all of the text's characters, up to `limit` + 1
    std::string prefix;     // the first `prefixLength` characters
};

// Counts at most `limit` + 1 characters of UTF-8 `text` and keeps its first `prefixLength`.
UserCharacters userCharacters(std::string_view text, std::size_t prefixLength, std::size_t limit);

} // namespace quorl::studio
