#pragma once

#include <cstdint>

#include "core/domain/ProjectState.h"

namespace quorl::application {

// One revision of a project together with a full copy of its state: what a reader
// gets, what the project text encodes and what a loaded project is built from.
struct ProjectSnapshot {
    std::uint64_t revision = 0;
    domain::ProjectState state;
};

} // namespace quorl::application
