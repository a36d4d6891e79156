#pragma once

// The output engine's automation values of one block; preallocated, used by the audio thread.

#include <array>
#include <cstdint>

#include "core/audio/AudioRuntime.h"
#include "core/audio/AutomationPlan.h"
#include "core/engine/OutputEngine.h"

namespace quorl::engine {

struct OutputEngine::AutomationState {
    static constexpr std::uint32_t kMaxOverrides = 64;

    struct SendGain {
        std::uint32_t number = 0;
        float gain = 1.0f;
    };

    // The plan whose values the cache holds; a different one resends everything once.
    const audio::AutomationPlan* seen = nullptr;
    bool resetCache = true;  // set by offline start: every value is sent once more
    std::array<double, kAutomationCacheSize> cache{};
    std::array<audio::AudioRuntime::AutomationOverride, kMaxOverrides> overrides{};
    std::uint32_t overrideCount = 0;
    std::array<SendGain, kMaxSends> sendGains{};
    std::uint32_t sendGainCount = 0;
};

} // namespace quorl::engine
