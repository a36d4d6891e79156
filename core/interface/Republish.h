#pragma once

#include "core/interface/ProjectHandle.h"

namespace quorl::interface {

// [control-thread] Brings what the audio engine plays up to date with the committed state
// (`force` rebuilds even what did not change). False when the engine could not be
// updated; the committed state stands either way.
bool republish(quorl_project& project, bool force);

} // namespace quorl::interface
