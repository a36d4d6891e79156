#include "core/interface/Publish.h"

#include <atomic>

#include "core/engine/plans/MetronomeGrid.h"
#include "core/interface/views/RegionViews.h"

namespace quorl::interface {

namespace {

std::atomic<detail::PublishHook> publishHook{nullptr};

} // namespace

namespace detail {

void setPublishHook(PublishHook hook) noexcept {
    publishHook.store(hook, std::memory_order_release);
}

} // namespace detail

bool republish(quorl_project& project, bool force) {
    engine::ProjectEngine& engine = project.engine;
    if (!engine.outputEngine->running()) {
        // While the engine is stopped only the region views, the click grid and the warp
        // renders follow the state: it is read in place rather than copied for them.
        std::optional<domain::MusicalClock> clock;
        bool viewsOk = false;
        if (!project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t revision) {
                (void)revision;
                viewsOk = regionsViewable(project, state);
                if (!viewsOk) return;
                clock = state.clock;
                // Only to get the renders started: engine start republishes with force. What
                // this drops is first missing from the next plan, which is what tags it.
                engine.warpRenders.generation = engine.publicationCaches.timelineGeneration + 1;
                engine.warpRenders.prepare(state, engine.warpSources());
            }))
            return false;
        if (!viewsOk) return false;
        if (detail::PublishHook hook = publishHook.load(std::memory_order_acquire)) hook();
        engine::updateMetronome(engine, *clock);
        return true;
    }
    application::SnapshotAccessResult access = project.service.snapshot(project.principal);
    if (!access.allowed) return false;
    if (detail::PublishHook hook = publishHook.load(std::memory_order_acquire)) hook();
    // A state whose clips name a missing track or source is not published.
    if (!regionsViewable(project, access.snapshot.state)) return false;
    return engine.publishRealtime(access.snapshot, force);
}

} // namespace quorl::interface
