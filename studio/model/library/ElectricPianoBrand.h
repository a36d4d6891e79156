#pragma once

#include <string_view>

namespace quorl::studio {

// The lower-cased make of the classic electric piano: a keys word in both the device categories
// and the sound library's categories, so the two never disagree.
inline constexpr std::string_view electricPianoBrand = "rhodes";

} // namespace quorl::studio
