#include "core/domain/CommandHandlers.h"

namespace quorl::domain::detail {

std::string handle(ProjectState&, const SetSongMetadata&) {
    return "This version of Quorl cannot apply SetSongMetadata yet.";
}

} // namespace quorl::domain::detail
