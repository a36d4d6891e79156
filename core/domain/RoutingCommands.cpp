#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const SetTrackOutput&) {
    return "This version of Quorl cannot apply SetTrackOutput yet.";
}

std::string handle(ProjectState&, const SetSend&) {
    return "This version of Quorl cannot apply SetSend yet.";
}

std::string handle(ProjectState&, const RemoveSend&) {
    return "This version of Quorl cannot apply RemoveSend yet.";
}

std::string handle(ProjectState&, const SetProcessorSidechain&) {
    return "This version of Quorl cannot apply SetProcessorSidechain yet.";
}

std::string handle(ProjectState&, const SetBusSource&) {
    return "This version of Quorl cannot apply SetBusSource yet.";
}

std::string handle(ProjectState&, const FreezeTrack&) {
    return "This version of Quorl cannot apply FreezeTrack yet.";
}

std::string handle(ProjectState&, const UnfreezeTrack&) {
    return "This version of Quorl cannot apply UnfreezeTrack yet.";
}

std::string handle(ProjectState&, const SetTrackInput&) {
    return "This version of Quorl cannot apply SetTrackInput yet.";
}

} // namespace quorl::domain::detail
