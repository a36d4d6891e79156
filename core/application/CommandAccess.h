#pragma once

#include <optional>
#include <string>

#include "core/application/Capability.h"
#include "core/domain/Commands.h"
#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"

namespace quorl::application {

// What one domain command needs of its principal's grants.
struct CommandAccess {
    Capability capability = Capability::ProjectStructureWrite;
    // The track the command touches; absent when it concerns no single track.
    std::optional<foundation::EntityId> trackScope;
    // A second track whose rights the command needs as well: the current track of an
    // existing automation lane that `SetAutomationLane` would replace from another track.
    // Without it, a principal scoped to one track could overwrite another track's lane.
    std::optional<foundation::EntityId> replacedTrackScope;
    // Non-empty when the command names a processor or automation lane that does not
    // exist: the command is refused with this message without asking the authorizer.
    std::string refusal;
};

// [any-thread] The capability and scope `command` needs. Processors and automation
// lanes named by id are looked up in `current`, the state before the transaction, not
// the state that earlier commands of the same transaction would produce.
CommandAccess commandAccess(const domain::Command& command, const domain::ProjectState& current);

} // namespace quorl::application
