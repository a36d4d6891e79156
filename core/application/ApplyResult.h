#pragma once

#include <cstdint>
#include <string>

namespace quorl::application {

// The outcome of `ProjectService::apply`.
struct ApplyResult {
    // 0 committed, 1 stale revision, 2 rejected, 3 not authorized.
    std::uint32_t status = 0;
    // After a commit the new revision; after a replay the revision the first commit
    // produced; after a refusal the current revision.
    std::uint64_t revision = 0;
    std::string message;
    bool replayed = false;  // true only when a stored result is returned for a repeat
    friend bool operator==(const ApplyResult&, const ApplyResult&) = default;
};

} // namespace quorl::application
