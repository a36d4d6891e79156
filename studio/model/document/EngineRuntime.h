#pragma once

#include "studio/model/document/SessionTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorl/quorl.h"

namespace quorl::studio {

class Engine;
template <class T> class EngineResult;
class MainThreadScheduler;

// Makes the engine of a new document on the main thread's scheduler.
using EngineFactory = std::function<EngineResult<Engine>(MainThreadScheduler&)>;

// The engine's runtime calls the session makes around start-up and refresh. The limits, the
// invalid processor and the render threads ask the engine; the plug-in settings the engine
// does not take yet do nothing. Tests replace any of them to drive the reports.
EngineLimits engineLimits(quorl_project* project);
std::optional<std::string> engineInvalidProcessor(quorl_project* project);

struct EngineRuntime {
    // Tests set it to make the engine's snapshot reads fail while it answers true.
    std::function<bool(quorl_project*)> refuseSnapshot;
    std::function<EngineLimits(quorl_project*)> limits = engineLimits;
    std::function<std::optional<std::string>(quorl_project*)> invalidProcessorID = engineInvalidProcessor;
    std::function<void(quorl_project*, std::uint32_t)> setRenderThreads = [](quorl_project* project, std::uint32_t count) {
        (void)quorl_project_set_render_threads(project, count);
    };
    std::function<void(quorl_project*, bool)> setAppearance = [](quorl_project*, bool) {};
    std::function<void(quorl_project*, bool)> setAppActive = [](quorl_project*, bool) {};
    std::function<void(quorl_project*, const std::vector<std::uint16_t>&)> setMusicalKeys =
        [](quorl_project*, const std::vector<std::uint16_t>&) {};
};

// The studio program's runtime: the render threads it is given, whether the application is in
// front and whether its theme is dark reach the engine and its plug-ins.
EngineRuntime studioRuntime();
// With `on`, whatever the engine is handed to play wakes the display's idle polls; off before
// the program ends.
void wakeIdlePollsOnOutput(bool on);

} // namespace quorl::studio
