#pragma once

// The cache of audio clip views on the handle, read by the region readers of the engine
// interface and rebuilt only when the project revision changes.

#include <cstdint>

#include "core/application/ProjectSnapshot.h"
#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"

namespace quorl::interface {

// [control-thread] Rebuilds the views from a state unless they were built for `revision`.
// False, with the previous views and their revision kept, when a clip names a track or a
// source the state does not hold. A rebuild invalidates every text and list handed out.
bool refreshRegionViews(quorl_project& project, const domain::ProjectState& state, std::uint64_t revision);
bool refreshRegionViews(quorl_project& project, const application::ProjectSnapshot& snapshot);

// [control-thread] Whether views can be built from a state: every clip names a track and a
// source the state holds. Publication checks this on every commit and leaves building the
// views to the first reader, so a commit does not pay for a copy of every clip.
bool regionsViewable(const domain::ProjectState& state);
// The same, remembered on the handle: with the track and source ids of the last state found
// viewable, only the clips that state did not hold (a step's changed places, else the
// elements not its own) are checked.
bool regionsViewable(quorl_project& project, const domain::ProjectState& state);

// [control-thread] Brings the views up to the service's current revision; false when no
// snapshot can be taken or the rebuild fails.
bool currentRegionViews(quorl_project& project);

} // namespace quorl::interface
