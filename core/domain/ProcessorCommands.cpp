#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const AddProcessor&) {
    return "This version of Quorl cannot apply AddProcessor yet.";
}

std::string handle(ProjectState&, const RemoveProcessor&) {
    return "This version of Quorl cannot apply RemoveProcessor yet.";
}

std::string handle(ProjectState&, const MoveProcessor&) {
    return "This version of Quorl cannot apply MoveProcessor yet.";
}

std::string handle(ProjectState&, const SetProcessorParameter&) {
    return "This version of Quorl cannot apply SetProcessorParameter yet.";
}

std::string handle(ProjectState&, const SetProcessorBypass&) {
    return "This version of Quorl cannot apply SetProcessorBypass yet.";
}

std::string handle(ProjectState&, const SetProcessorState&) {
    return "This version of Quorl cannot apply SetProcessorState yet.";
}

} // namespace quorl::domain::detail
