/*
 * Asks the engine for its limit counts and its invalid processor, and hands the answers back in
 * the studio's own types.
 */
#include "studio/model/session/EngineRuntime.h"

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

EngineLimits engineLimits(quorl_project* project) {
    quorl_engine_limits raw{};
    quorl_project_engine_limits(project, &raw);
    return EngineLimits{raw.clips, raw.devices, raw.sends, raw.keys};
}

std::optional<std::string> engineInvalidProcessor(quorl_project* project) { return Engine::invalidProcessorOf(project); }

} // namespace quorl::studio
