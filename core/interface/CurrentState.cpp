/*
 * Takes one snapshot from the service and moves its state out of the local result to the caller.
 */
#include "core/interface/CurrentState.h"

#include <utility>

namespace quorl::interface {

domain::ProjectState currentState(const quorl_project& project) {
    application::SnapshotAccessResult access = project.service.snapshot(project.principal);
    if (!access.allowed) return domain::ProjectState{};
    return std::move(access.snapshot.state);
}

} // namespace quorl::interface
