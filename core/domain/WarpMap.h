#pragma once

// The mapping between a warped clip's musical time and its source frames. Ticks count
// from the clip's origin (timeline frame start - sourceOffset); the markers are the
// clip's warpMarkers, in increasing source frame and tick as the clip check demands.

#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// The fractional source frame that `markers` put at `tick`. Piecewise linear between
// markers; before the second marker the first segment is extended, at or past the last
// marker the last segment is. One marker maps everything to its frame; none to 0.
double warpSourceAt(const std::vector<WarpMarker>& markers, double tick);

// The fractional tick that `markers` put at `sourceFrame`: the inverse of warpSourceAt
// within the markers, extended along the first and last segment in the same way. One
// marker maps everything to its tick; none to 0.
double warpTickAt(const std::vector<WarpMarker>& markers, double sourceFrame);

} // namespace quorl::domain
