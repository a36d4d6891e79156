#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const AddTrack&) {
    return "This version of Quorl cannot apply AddTrack yet.";
}

std::string handle(ProjectState&, const RemoveTrack&) {
    return "This version of Quorl cannot apply RemoveTrack yet.";
}

std::string handle(ProjectState&, const SetTrackGain&) {
    return "This version of Quorl cannot apply SetTrackGain yet.";
}

std::string handle(ProjectState&, const SetMasterGain&) {
    return "This version of Quorl cannot apply SetMasterGain yet.";
}

std::string handle(ProjectState&, const SetTrackMute&) {
    return "This version of Quorl cannot apply SetTrackMute yet.";
}

std::string handle(ProjectState&, const SetTrackPan&) {
    return "This version of Quorl cannot apply SetTrackPan yet.";
}

std::string handle(ProjectState&, const SetTrackSolo&) {
    return "This version of Quorl cannot apply SetTrackSolo yet.";
}

std::string handle(ProjectState&, const RenameTrack&) {
    return "This version of Quorl cannot apply RenameTrack yet.";
}

std::string handle(ProjectState&, const MoveTrack&) {
    return "This version of Quorl cannot apply MoveTrack yet.";
}

std::string handle(ProjectState&, const SetTempo&) {
    return "This version of Quorl cannot apply SetTempo yet.";
}

std::string handle(ProjectState&, const SetTempoChanges&) {
    return "This version of Quorl cannot apply SetTempoChanges yet.";
}

std::string handle(ProjectState&, const SetMeter&) {
    return "This version of Quorl cannot apply SetMeter yet.";
}

} // namespace quorl::domain::detail
