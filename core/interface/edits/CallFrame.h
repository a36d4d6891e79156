#pragma once
// What every clip, MIDI and track editing call shares: its argument checks, the refusals it
// finds itself, and the one transaction it commits under an origin naming its area.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/Commands.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface::frame {

// A text argument counts only when it is given and not empty.
inline bool given(const char* text) noexcept {
    return text != nullptr && text[0] != '\0';
}

// A failed argument check: status 1, revision 0, nothing read.
inline quorl_status required(quorl_result* result, const char* message) noexcept {
    return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, message);
}

// A refusal the call finds on the state it read: nothing is committed and the caller's
// base revision comes back.
inline quorl_status refuse(quorl_result* result, quorl_status status, std::uint64_t base,
                           const char* message) noexcept {
    return fillResult(result, status, base, message);
}

// [control-thread] The commands in order as one history step.
inline quorl_status commitAll(quorl_project& project, std::uint64_t base, const char* key,
                              std::vector<domain::Command> commands, const char* origin, quorl_result* result) {
    return commit(project, transaction(project, base, key, std::move(commands), origin), result);
}

// [control-thread] The commands in order as one history step under the default origin.
inline quorl_status commitAll(quorl_project& project, std::uint64_t base, const char* key,
                              std::vector<domain::Command> commands, quorl_result* result) {
    return commitAll(project, base, key, std::move(commands), kDefaultOrigin, result);
}

} // namespace quorl::interface::frame
