#pragma once

#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"

namespace quorl::interface {

// [control-thread] A copy of the current state as the project service hands it to the
// handle's principal. When the read is refused, the default state (120 BPM, 4/4, no
// tracks, sources or clips): an edit call never fails on the read itself, its lookups
// then find the entity missing and the project service judges what it commits.
domain::ProjectState currentState(const quorl_project& project);

} // namespace quorl::interface
