#include "core/domain/CommandHandlers.h"
#include "core/domain/SongMetadataFields.h"

namespace quorl::domain::detail {

std::string handle(ProjectState& state, const SetSongMetadata& command) {
    SongMetadata metadata = command.metadata;
    if (std::string message = normalizeMetadata(metadata); !message.empty()) return message;
    state.metadata = std::move(metadata);
    return {};
}

} // namespace quorl::domain::detail
