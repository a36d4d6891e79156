#pragma once

#include "studio/model/session/SessionTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorl/quorl.h"

namespace quorl::studio {

// The engine's runtime calls the session makes around start-up and refresh that the C
// interface does not offer yet: each answers as an engine within capacity, with no invalid
// audio and no out-of-process plug-in hosts would. Tests replace them to drive the reports.
struct EngineRuntime {
    // Tests set it to make the engine's snapshot reads fail while it answers true.
    std::function<bool(quorl_project*)> refuseSnapshot;
    std::function<EngineLimits(quorl_project*)> limits = [](quorl_project*) { return EngineLimits{}; };
    std::function<std::optional<std::string>(quorl_project*)> invalidProcessorID =
        [](quorl_project*) -> std::optional<std::string> { return std::nullopt; };
    std::function<void(quorl_project*, std::uint32_t)> setRenderThreads = [](quorl_project*, std::uint32_t) {};
    std::function<void(quorl_project*, bool)> setAppearance = [](quorl_project*, bool) {};
    std::function<void(quorl_project*, bool)> setAppActive = [](quorl_project*, bool) {};
    std::function<void(quorl_project*, const std::vector<std::uint16_t>&)> setMusicalKeys =
        [](quorl_project*, const std::vector<std::uint16_t>&) {};
};

} // namespace quorl::studio
