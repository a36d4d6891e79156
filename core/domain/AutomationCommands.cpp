#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const SetAutomationLane&) {
    return "This version of Quorl cannot apply SetAutomationLane yet.";
}

std::string handle(ProjectState&, const RemoveAutomationLane&) {
    return "This version of Quorl cannot apply RemoveAutomationLane yet.";
}

std::string handle(ProjectState&, const SetMacro&) {
    return "This version of Quorl cannot apply SetMacro yet.";
}

std::string handle(ProjectState&, const RemoveMacro&) {
    return "This version of Quorl cannot apply RemoveMacro yet.";
}

} // namespace quorl::domain::detail
