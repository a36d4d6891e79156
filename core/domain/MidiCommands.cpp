#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const AddMidiSource&) {
    return "This version of Quorl cannot apply AddMidiSource yet.";
}

std::string handle(ProjectState&, const ResizeMidiSource&) {
    return "This version of Quorl cannot apply ResizeMidiSource yet.";
}

std::string handle(ProjectState&, const AddMidiClip&) {
    return "This version of Quorl cannot apply AddMidiClip yet.";
}

std::string handle(ProjectState&, const UpdateMidiClip&) {
    return "This version of Quorl cannot apply UpdateMidiClip yet.";
}

std::string handle(ProjectState&, const RemoveMidiClip&) {
    return "This version of Quorl cannot apply RemoveMidiClip yet.";
}

std::string handle(ProjectState&, const AddMidiNote&) {
    return "This version of Quorl cannot apply AddMidiNote yet.";
}

std::string handle(ProjectState&, const UpdateMidiNote&) {
    return "This version of Quorl cannot apply UpdateMidiNote yet.";
}

std::string handle(ProjectState&, const RemoveMidiNote&) {
    return "This version of Quorl cannot apply RemoveMidiNote yet.";
}

std::string handle(ProjectState&, const SetMidiController&) {
    return "This version of Quorl cannot apply SetMidiController yet.";
}

} // namespace quorl::domain::detail
