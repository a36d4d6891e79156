#pragma once

// Internal to the C interface: how the readers hand out text they hold.

#include <string_view>

#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface::detail {

// A view of `text`, valid while `text` is; an empty text is {nullptr, 0}.
inline quorl_string_view view(std::string_view text) noexcept {
    if (text.empty()) return {nullptr, 0};
    return {text.data(), text.size()};
}

} // namespace quorl::interface::detail
