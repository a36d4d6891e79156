#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const ImportAudioAsset&) {
    return "This version of Quorl cannot apply ImportAudioAsset yet.";
}

std::string handle(ProjectState&, const AddAudioRegion&) {
    return "This version of Quorl cannot apply AddAudioRegion yet.";
}

std::string handle(ProjectState&, const UpdateAudioRegion&) {
    return "This version of Quorl cannot apply UpdateAudioRegion yet.";
}

std::string handle(ProjectState&, const ReplaceRegionAsset&) {
    return "This version of Quorl cannot apply ReplaceRegionAsset yet.";
}

std::string handle(ProjectState&, const RemoveAudioRegion&) {
    return "This version of Quorl cannot apply RemoveAudioRegion yet.";
}

std::string handle(ProjectState&, const RemoveAudioAsset&) {
    return "This version of Quorl cannot apply RemoveAudioAsset yet.";
}

} // namespace quorl::domain::detail
