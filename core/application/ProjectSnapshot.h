#pragma once

#include <cstdint>

#include "core/domain/ProjectState.h"

namespace quorl::application {

// One state of the project paired with its history revision. A value that belongs to
// whoever holds it.
struct ProjectSnapshot {
    std::uint64_t revision = 0;
    domain::ProjectState state;
};

} // namespace quorl::application
