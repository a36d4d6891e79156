#include "tests/support/RenderPlanFeed.h"

#include <algorithm>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/SourceLayout.h"
#include "core/timeline/PlaybackPlan.h"

namespace quorl::test {

bool RenderPlanFeed::graph(const audio::AudioGraphSnapshot& graph) {
    parts_.graph = std::make_shared<audio::AudioGraphSnapshot>(graph);
    graphRevision_ = graph.revision;
    return layout(graph);
}

bool RenderPlanFeed::layout(const audio::AudioGraphSnapshot& graph) {
    auto layout = std::make_shared<engine::SourceLayout>();
    layout->count = std::min(graph.trackCount, engine::SourceLayout::kMaxSlots);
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
