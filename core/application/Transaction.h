#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/application/PrincipalId.h"
#include "core/domain/Commands.h"

namespace quorl::application {

// One change of a project, applied whole or not at all by the project service.
struct Transaction {
    PrincipalId principal;
    std::string origin;           // where the change comes from; must not be empty
    std::string idempotencyKey;   // the caller's own id for this change; must not be empty
    std::uint64_t expectedRevision = 0;
    std::vector<domain::Command> commands;  // applied in list order
};

// Equal when principal, origin, key and expected revision are equal and both command
// lists hold, position by position, the same alternative with equal values.
bool operator==(const Transaction& a, const Transaction& b);

} // namespace quorl::application
