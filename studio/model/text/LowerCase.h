#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// The UTF-8 text lower-cased by the Unicode rules (accents kept: "É" gives "é"). ASCII-only
// texts, nearly every file name, take a fast path. [any-thread]
std::string lowercased(std::string_view text);

} // namespace quorl::studio
