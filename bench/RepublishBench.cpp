#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/ReferenceProject.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/platform/NullAudioDevice.h"

using namespace quorl;

namespace {

// The 64-track reference project on a running engine (the null device drains the rings
// on its own clock), every track with a runtime target and every asset in the store, so a
// commit goes the whole way: prepare and queue the batch, record the history entry,
// rebuild and hand over the timeline plan.
std::unique_ptr<quorl_project> runningReference() {
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    quorl_result result{};
    const domain::ProjectState reference = bench::referenceProject();
    std::vector<domain::Command> commands;
    for (const domain::Track& track : reference.tracks) {
        project->bridge->registerTarget(track.id, project->nextRuntimeTarget++);
        commands.push_back(domain::AddTrack{track.id, track.name, track.kind, track.audioInput, track.notesInput});
    }
    for (const domain::AudioAsset& asset : reference.assets) {
        commands.push_back(domain::ImportAudioAsset{asset});
        timeline::AudioAsset samples;
        samples.number = project->nextAssetNumber++;
        samples.sampleRate = 48000.0;
        samples.left.assign(480, 0.0f);  // the plan reads numbers, not samples
        project->importedRuntimes.push_back({asset.id, samples.number, {}});
        project->assetStore.add(std::move(samples));
    }
    for (const domain::AudioRegion& region : reference.regions) commands.push_back(domain::AddAudioRegion{region});
    interface::commit(*project,
                      interface::transaction(*project, 0, "setup", std::move(commands), interface::kDefaultOrigin),
                      &result);
    quorl_project_engine_start(project.get(), &result);
    if (result.status != QUORL_STATUS_OK) return nullptr;
    return project;
}

void BM_CommittedGainChangeEndToEnd(benchmark::State& s) {
    auto project = runningReference();
    if (!project) {
        s.SkipWithError("engine did not start");
        return;
    }
    const domain::ProjectState state = project->service.snapshot(project->principal).snapshot.state;
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const auto& track = state.tracks[n % state.tracks.size()];
        const quorl_status status = interface::commit(
            *project,
            interface::transaction(*project, project->service.revision(), "gain-" + std::to_string(n),
                                   domain::SetTrackGain{track.id, -1.0 - static_cast<double>(n % 20)}),
            &result);
        if (status != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["clips"] = static_cast<double>(state.regions.size());
    s.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_CommittedGainChangeEndToEnd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
