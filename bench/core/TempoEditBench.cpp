#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/ReferenceProject.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

constexpr int kWarpedClips = 1000;

// The reference project with its clips grown to 1000, every one of them warped, as a
// load leaves it.
std::unique_ptr<quorl_project> warpedHandle() {
    domain::ProjectState state = bench::referenceProject();
    const std::size_t audioTracks = 56;
    for (int r = static_cast<int>(state.regions.size()); r < kWarpedClips; ++r) {
        domain::AudioRegion region = state.regions[static_cast<std::size_t>(r) % 512];
        region.id = domain::EntityId("audio-region-" + std::to_string(r + 1));
        region.trackId = state.tracks[static_cast<std::size_t>(r) % audioTracks].id;
        region.start = 48000ull * 8 * (static_cast<std::uint64_t>(r) / audioTracks);
        state.regions.push_back(std::move(region));
    }
    for (std::size_t i = 0; i < state.regions.size(); ++i)
        state.regions[i].warpMarkers = {{0, 0.0}, {48000, 1920.0}, {96000, 3840.0}};
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, std::move(state)});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    return project;
}

} // namespace

// One tempo edit through the C call: the tempo command and an update of every one of the
// 1000 warped clips, applied, recorded in the history and republished as one step.
// Target: under 16 ms (one frame).
static void BM_SetTempoWith1000WarpedClips(benchmark::State& s) {
    auto project = warpedHandle();
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const double tempo = n % 2 == 0 ? 100.0 : 120.0;
        const std::string key = "tempo-" + std::to_string(n);
        if (quorl_project_set_tempo(project.get(), project->service.revision(), tempo, key.c_str(), &result) !=
            QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["clips"] = kWarpedClips;
    s.counters["target_ms"] = 16.0;
    s.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SetTempoWith1000WarpedClips)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
