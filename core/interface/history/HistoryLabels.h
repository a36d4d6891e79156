#pragma once

#include <string_view>
#include <vector>

#include "core/domain/Commands.h"

namespace quorl::interface {

// [any-thread] The history label of a transaction's command list, chosen by its first
// command alone: a short title-case text, in a second form for some commands when the
// list holds two or more commands. An empty list is "Edit".
std::string_view describe(const std::vector<domain::Command>& commands) noexcept;

} // namespace quorl::interface
