#pragma once

// The automation plan of a committed state: every lane that can be bound, in sample frames,
// to a runtime target, a send number, the master, a live plug-in parameter or a sampler
// parameter. Suspended lanes are left out.

#include <memory>

#include "core/application/ProjectSnapshot.h"
#include "core/audio/AutomationPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

// [control-thread] Builds the plan: first the track, device, send and master lanes in lane
// order, then the macro lanes' targets. A lane that cannot be bound (no runtime target,
// unknown, bypassed or frozen device, plug-in not live, a sampler key it does not know, a key
// that is not a parameter number, unknown macro) is left out without an error. New sends get
// their numbers here as in the insert plan. Throws only on memory exhaustion.
std::unique_ptr<audio::AutomationPlan> buildAutomationPlan(ProjectEngine& engine,
                                                           const application::ProjectSnapshot& snapshot);

// [control-thread] Builds the plan and hands it to the output engine.
void publishAutomation(ProjectEngine& engine, const application::ProjectSnapshot& snapshot);

} // namespace quorl::engine
