#pragma once

// One fader move committed through the interface's commit path, the commit a history bench
// repeats: step n sets a gain on one of the project's tracks, a different one each step.

#include <cstdint>
#include <string>

#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::bench {

inline bool commitGain(quorl_project& project, std::uint64_t n, quorl_result& result) {
    // The track is picked in place: a snapshot would copy the whole state, which is no
    // part of a commit.
    domain::EntityId track;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        track = state.tracks[(n * 7) % state.tracks.size()].id;
    });
    return interface::commit(project,
                             interface::transaction(project, project.service.revision(), "bench-" + std::to_string(n),
                                                    domain::SetTrackGain{track, -0.01 * double(n % 997)}),
                             &result) == QUORL_STATUS_OK;
}

} // namespace quorl::bench
