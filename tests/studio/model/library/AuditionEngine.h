#pragma once

// A document's engine on the scripted output device, started: what the library's auditions
// play through in the tests, which pump the device's blocks themselves.

#include <cstdint>
#include <memory>

#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"
#include "studio/model/engine/Engine.h"

namespace quorl::studio {

// None when the engine cannot be made or started; `device` is then left as it was.
inline std::shared_ptr<const Engine> scriptedAuditionEngine(MainThreadScheduler& scheduler,
                                                            platform::ScriptedAudioDevice*& device,
                                                            std::uint32_t latencyFrames = 0) {
    auto scripted = std::make_unique<platform::ScriptedAudioDevice>();
    scripted->setLatencyFrames(latencyFrames);
    platform::ScriptedAudioDevice* made = scripted.get();
    Engine::Loaded loaded;
    loaded.handle.reset(new quorl_project(std::move(scripted)));
    auto opened = Engine::adopt(std::move(loaded), scheduler);
    if (!opened) return nullptr;
    auto engine = std::make_shared<const Engine>(std::move(opened.value().engine));
    quorl_result result{};
    if (quorl_project_engine_start(engine->handle(), &result) != QUORL_STATUS_OK) return nullptr;
    device = made;
    return engine;
}

} // namespace quorl::studio
