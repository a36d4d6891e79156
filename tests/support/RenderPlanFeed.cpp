#include "tests/support/RenderPlanFeed.h"

#include <algorithm>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/AutomationPlan.h"
#include "core/audio/ClickGrid.h"
#include "core/engine/InsertPlan.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/SourceLayout.h"
#include "core/instrument/bank/InstrumentPlugins.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/instrument/bank/SamplerPatchSet.h"
#include "core/timeline/PlaybackPlan.h"

namespace quorl::test {

bool RenderPlanFeed::graph(const audio::AudioGraphSnapshot& graph) {
    parts_.graph = std::make_shared<audio::AudioGraphSnapshot>(graph);
    graphRevision_ = graph.revision;
    return layout(graph);
}

bool RenderPlanFeed::layout(const audio::AudioGraphSnapshot& graph) {
    auto layout = std::make_shared<platform::SourceLayout>();
    layout->count = std::min(graph.trackCount, platform::SourceLayout::kMaxSlots);
    for (std::uint32_t i = 0; i < layout->count; ++i) layout->keys[i] = graph.tracks[i].target;
    parts_.layout = std::move(layout);
    return publish();
}

bool RenderPlanFeed::timeline(const timeline::PlaybackPlan& plan) {
    auto copy = std::make_shared<timeline::PlaybackPlan>(plan);
    timeline::indexByTime(*copy);
    parts_.timeline = std::move(copy);
    return publish();
}

bool RenderPlanFeed::midi(std::shared_ptr<const instrument::MidiPlaybackPlan> plan) {
    parts_.midi = std::move(plan);
    return publish();
}

bool RenderPlanFeed::samplers(std::shared_ptr<const instrument::SamplerPatchSet> set) {
    parts_.samplers = std::move(set);
    return publish();
}

bool RenderPlanFeed::instruments(std::shared_ptr<const instrument::InstrumentPlugins> table) {
    parts_.instruments = std::move(table);
    return publish();
}

bool RenderPlanFeed::automation(std::shared_ptr<const audio::AutomationPlan> plan) {
    parts_.automation = std::move(plan);
    return publish();
}

bool RenderPlanFeed::inserts(std::shared_ptr<const platform::InsertPlan> plan) {
    parts_.inserts = std::move(plan);
    return publish();
}

bool RenderPlanFeed::clickGrid(std::shared_ptr<const audio::ClickGrid> grid) {
    parts_.clickGrid = std::move(grid);
    return publish();
}

bool RenderPlanFeed::publish() {
    auto plan = std::make_unique<audio::RenderPlan>(parts_);
    plan->revision = ++parts_.revision;
    // No fader change rides along; the batch carries the graph's revision so that it never
    // makes a later parameter batch of the same graph look stale.
    plan->mixer = {};
    plan->mixer.revision = graphRevision_;
    return engine_->publishRenderPlan(std::move(plan));
}

} // namespace quorl::test
