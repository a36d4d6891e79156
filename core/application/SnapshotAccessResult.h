#pragma once

#include <string>

#include "core/application/ProjectSnapshot.h"

namespace quorl::application {

// The outcome of `ProjectService::snapshot`: when refused, `snapshot` holds revision 0
// and a default state, and `message` the refusal.
struct SnapshotAccessResult {
    bool allowed = false;
    ProjectSnapshot snapshot;
    std::string message;
};

} // namespace quorl::application
