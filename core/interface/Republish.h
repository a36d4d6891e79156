#pragma once

#include <cstdint>

#include "core/domain/ProjectState.h"
#include "core/interface/ProjectHandle.h"

namespace quorl::interface {

// [control-thread] Brings what the audio engine plays up to date with the committed state
// (`force` rebuilds even what did not change). False when the engine could not be
// updated; the committed state stands either way.
bool republish(quorl_project& project, bool force);

} // namespace quorl::interface

namespace quorl::interface {

// [control-thread] Readies the engine for a whole state before it becomes current:
// registers a runtime target for every track and bus that has none and decodes every
// audio asset not decoded before, adding one to `undecodable` for each file that could
// not be read. False when a registration is refused.
bool prepareRuntime(quorl_project& project, const domain::ProjectState& state, std::uint64_t& undecodable);

} // namespace quorl::interface
