#pragma once

#include <string>
#include <string_view>

namespace quorl::studio {

// Every user-visible text passes through here before it is shown. The studio ships only its
// development language, so the lookup gives the text back unchanged.
inline std::string localized(std::string_view text) { return std::string(text); }

} // namespace quorl::studio
