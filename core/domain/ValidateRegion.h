#pragma once

// The one check every clip-writing command runs on the clip record it would store.

#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// Checks `region` against `state` (its track, its asset and the clip limits) and returns
// an empty text when it may be stored, else the sentence of the first rule it breaks.
// The checks run in a fixed order: track, asset, range and warp markers, take lane, gain,
// fades, stretch mode, transpose, then the pitch edits one by one.
std::string validateRegion(const ProjectState& state, const AudioRegion& region);

} // namespace quorl::domain
