#pragma once

#include <cstdint>
#include <optional>

#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [control-thread] Republishes after a commit that stands. When publication fails or throws,
// answers status 5 with the new revision and `message` and returns that status: the change is
// in the history, and an error with revision 0 would make the caller's next edit conflict.
// None when the engine was updated.
std::optional<quorl_status> publishAfterCommit(quorl_project& project, std::uint64_t revision, const char* message,
                                               quorl_result* result);

} // namespace quorl::interface
