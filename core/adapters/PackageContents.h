#pragma once

#include "core/adapters/ProjectLedger.h"
#include "core/domain/ProjectState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quorl::adapters {

// What loading a package yields: the stored revision, the project with its media paths
// absolute, the history (absent when none was stored) and the free settings.
struct PackageContents {
    std::uint64_t revision = 0;
    domain::ProjectState state;
    std::optional<ProjectLedger> ledger;
    std::map<std::string, std::string> settings;
};

} // namespace quorl::adapters
