#include "core/domain/ApplyCommands.h"

#include "core/domain/CommandHandlers.h"

namespace quorl::domain {

CommandResult applyCommands(ProjectState& state, const std::vector<Command>& commands) {
    if (commands.empty()) return {false, "Transaction contains no commands"};
    for (const Command& command : commands) {
        std::string message = std::visit([&](const auto& c) { return detail::handle(state, c); }, command);
        if (!message.empty()) return {false, std::move(message)};
    }
    return {true, "Commands are valid"};
}

} // namespace quorl::domain
