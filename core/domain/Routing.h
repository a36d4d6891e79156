#pragma once

// Reading the feed graph of a project: tracks and buses feed each other through their
// outputs, sends, bus sources and sidechain keys. The master is not a track and so not
// a node; a track without an output has no edge for it.

#include <cstddef>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// Track ids in render order: every track after the tracks that feed it, ties broken by
// track list order. On a routing cycle the list is shorter than the track list (the
// tracks on the cycle and those downstream of it are missing); callers test the length.
std::vector<EntityId> renderOrder(const ProjectState& state);

// Whether soloing elsewhere silences `trackId`: false when nothing is soloed or the id
// names no track; else true unless the track is soloed, fed by a soloed track (directly
// or through others) or feeds a soloed track. Sidechain keys take no part in solo.
bool isSoloMuted(const ProjectState& state, const EntityId& trackId);

namespace detail {

// Internal to the domain layer. One adjacency list per track position: list i holds
// the positions that track i feeds (i renders before each of them). Duplicates stay.
// Edges come from outputs, then sends, then bus sources, then (when asked) sidechains.
std::vector<std::vector<std::size_t>> routingEdges(const ProjectState& state, bool withSidechains);

} // namespace detail

} // namespace quorl::domain
