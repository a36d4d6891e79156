#pragma once

#include <string>
#include <vector>

#include "core/domain/Commands.h"

namespace quorl::domain {

struct CommandResult {
    bool accepted = false;
    std::string message;
    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

// Applies the list to `state` in place, command by command, then checks and tidies the
// state as a whole. On refusal `state` holds a partly applied list and must be thrown
// away, so callers pass a copy. Throws std::bad_variant_access for a valueless command.
CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands);

} // namespace quorl::domain
