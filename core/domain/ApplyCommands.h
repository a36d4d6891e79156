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
// state as a whole. An empty list is refused with "Transaction contains no commands".
// On refusal `state` holds a partly applied list and must be thrown away, so callers
// pass a copy. Throws std::bad_variant_access for a valueless command.
CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands);
// As above, where `state` is a copy of `checked`, a state known to pass the whole-state
// checks (null: none known). A check whose inputs the commands left as they were there
// (the very same lists) holds as it did and is not made again, so a commit that changes
// one list checks only what reads that list.
CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands, const ProjectState* checked);

// Runs only the handlers, in list order; the first refusal ends the run with its
// message. An empty list is accepted here. For readers that apply records one at a time
// and then call checkWholeState once after their last record.
CommandResult applyCommandHandlers(ProjectState& state, const std::vector<Command>& commands);

// The handler of one command alone: empty when it applied, else its message. For readers
// that apply one record's commands without building a list.
std::string applyCommandHandler(ProjectState& state, const Command& command);

// The whole-state checks and repairs that follow a command list, in their fixed order:
// trim budget, dangling send lanes, dangling bus sources, routing loops, dangling macro
// targets, then the frozen guard. `frozenBefore` is the state before the list, or null
// when no track was frozen then (the guard is skipped). `checked`, when given, is a state
// that passed these checks and that `state` was copied from before the list: the checks
// and repairs that read only lists `state` still shares with it are skipped.
CommandResult checkWholeState(ProjectState& state, const ProjectState* frozenBefore,
                              const ProjectState* checked = nullptr);

} // namespace quorl::domain
