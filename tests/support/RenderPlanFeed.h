#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/audio/RenderPlan.h"

namespace quorl::audio {
struct AudioGraphSnapshot;
}
namespace quorl::timeline {
struct PlaybackPlan;
}
namespace quorl::engine {
class OutputEngine;
} // namespace quorl::engine

namespace quorl::platform {
}

namespace quorl::test {

// Hands the output engine its render plan the way a commit does. Every call replaces one
// part of the plan and hands the whole plan over, so the next block takes the new part with
// every other part as it was: the same objects, which the engine does not install again.
// Each call returns what the engine's publishRenderPlan returned.
class RenderPlanFeed {
public:
    explicit RenderPlanFeed(engine::OutputEngine& engine) noexcept : engine_(&engine) {}

    // [control-thread] Feeds another engine from now on (the parts stay).
    void feed(engine::OutputEngine& engine) noexcept { engine_ = &engine; }
    // [control-thread] Forgets every part: the next plan carries none.
    void clear() noexcept { parts_ = {}; }

    // The track list with its fader values, and the source layout in its order.
    bool graph(const audio::AudioGraphSnapshot& graph);
    // The source layout alone, from the graph's tracks in its order.
    bool layout(const audio::AudioGraphSnapshot& graph);
    // A copy of the clips, indexed by time.
    bool timeline(const timeline::PlaybackPlan& plan);
    bool midi(std::shared_ptr<const instrument::MidiPlaybackPlan> plan) {
        return replace(parts_.midi, std::move(plan));
    }
    bool samplers(std::shared_ptr<const instrument::SamplerPatchSet> set) {
        return replace(parts_.samplers, std::move(set));
    }
    bool instruments(std::shared_ptr<const instrument::InstrumentPlugins> table) {
        return replace(parts_.instruments, std::move(table));
    }
    bool automation(std::shared_ptr<const audio::AutomationPlan> plan) {
        return replace(parts_.automation, std::move(plan));
    }
    bool inserts(std::shared_ptr<const engine::InsertPlan> plan) { return replace(parts_.inserts, std::move(plan)); }
    bool clickGrid(std::shared_ptr<const audio::ClickGrid> grid) { return replace(parts_.clickGrid, std::move(grid)); }

    // Hands the parts over as they stand, as a new plan.
    bool publish();
    // The parts of the next plan, for a test that sets several before one publish.
    audio::RenderPlan& parts() noexcept { return parts_; }

private:
    template <typename Part>
    bool replace(std::shared_ptr<const Part>& part, std::shared_ptr<const Part> value) {
        part = std::move(value);
        return publish();
    }

    engine::OutputEngine* engine_;
    audio::RenderPlan parts_{};
    std::uint64_t graphRevision_ = 0;
};

} // namespace quorl::test
