#pragma once

#include <cstdint>
#include <string>

namespace quorl::application {

// The outcome of `ProjectService::restore`.
struct RestoreResult {
    // 0 restored, 2 refused by the authorizer.
    std::uint32_t status = 0;
    std::uint64_t revision = 0;  // the new revision, or the current one when refused
    std::string message;
    friend bool operator==(const RestoreResult&, const RestoreResult&) = default;
};

} // namespace quorl::application
