/*
 * Connects the document's replaceable runtime calls to the engine's C interface, and routes the
 * engine's output wake to the idle polls. Hooks not assigned here keep the defaults of
 * EngineRuntime, so setting musical keys still does nothing.
 */
#include "studio/model/document/EngineRuntime.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/seams/IdlePolls.h"

namespace quorl::studio {

// The struct starts zeroed, so a count the engine leaves unfilled reads as 0.
EngineLimits engineLimits(quorl_project* project) {
    quorl_engine_limits raw{};
    quorl_project_engine_limits(project, &raw);
    return EngineLimits{raw.clips, raw.devices, raw.sends, raw.keys};
}

std::optional<std::string> engineInvalidProcessor(quorl_project* project) { return Engine::invalidProcessorOf(project); }

EngineRuntime studioRuntime() {
    EngineRuntime runtime;
    runtime.setRenderThreads = [](quorl_project* project, std::uint32_t count) {
        quorl_project_set_render_threads(project, count);
    };
    runtime.setAppActive = [](quorl_project* project, bool active) {
        if (project != nullptr) quorl_plugins_set_app_active(project, active ? 1 : 0);
    };
    // The plug-in host programs draw their windows' strips in the studio's light or dark.
    runtime.setAppearance = [](quorl_project* project, bool dark) {
        if (project != nullptr) quorl_plugins_set_appearance(project, dark ? 1 : 0);
    };
    return runtime;
}

// The callback captures nothing, which is what lets the lambda convert to a C function pointer.
void wakeIdlePollsOnOutput(bool on) {
    if (on) quorl_set_output_wake([](void*) { IdlePolls::outputWoke(); }, nullptr);
    else quorl_set_output_wake(nullptr, nullptr);
}

} // namespace quorl::studio
