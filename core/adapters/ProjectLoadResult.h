#pragma once

#include <cstdint>
#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::adapters {

// The outcome of reading a project text. On failure `ok` is false, `revision` is 0 and
// `state` is a fresh state, never a partly read one; `message` says what failed.
struct ProjectLoadResult {
    bool ok = false;
    std::uint64_t revision = 0;
    domain::ProjectState state;
    std::string message;
};

} // namespace quorl::adapters
