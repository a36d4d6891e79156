#pragma once

#include <vector>

#include "core/domain/Commands.h"
#include "core/domain/ProjectState.h"

namespace quorl::interface {

// [control-thread] The clip updates that keep every warped audio clip (take lanes
// included, in list order) on its ticks when `state`'s clock becomes `newClock`, at 48000
// frames per second: start, end and source origin are carried from the old tempo map to
// the new one. A clip that would vanish, whose source would start after it, or that lies
// beyond the timeline's range keeps its place. Changes nothing itself.
std::vector<domain::Command> followTempo(const domain::ProjectState& state, const domain::MusicalClock& newClock);

} // namespace quorl::interface
