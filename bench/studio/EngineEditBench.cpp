// The engine bridge's placeClips of 1000 audio clips on the reference project (topped up from
// its 512 clips), opened from its project text: the bridge's conversion plus the commit, with
// the engine's own call on the same records beside it, so the bridge's share shows. Each
// round moves every clip half a beat, then back, so every commit changes the project.
// Target: the bridge's move at most 16 ms (one display frame).

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/studio/EngineProjectText.h"
#include "bench/ReferenceProject.h"
#include "bench/ScratchFolderMain.h"
#include "studio/model/engine/Engine.h"

using namespace quorl;

namespace {

constexpr int kClips = 1000;
constexpr std::int64_t kNudge = 24000;

bench::EngineProjectText project;
std::vector<double> bridgeMs;
std::vector<double> engineMs;

domain::ProjectState referenceWithClips() {
    domain::ProjectState state = bench::referenceProject();
    const std::vector<domain::AudioRegion> regions(state.regions.begin(), state.regions.end());
    std::vector<domain::AudioRegion> all = regions;
    // Further clips after the last ones, in the reference's own pattern.
    for (int r = static_cast<int>(regions.size()); r < kClips; ++r) {
        domain::AudioRegion region = regions[static_cast<std::size_t>(r) % regions.size()];
        region.id = domain::EntityId("audio-region-" + std::to_string(r + 1));
        region.start += 48000ull * 8 * 16 * (r / static_cast<int>(regions.size()));
        all.push_back(std::move(region));
    }
    state.regions = std::move(all);
    return state;
}

// Every clip where it is, moved by `by` frames.
std::vector<studio::ClipPlacement> placements(const studio::ProjectState& state, std::int64_t by) {
    std::vector<studio::ClipPlacement> moved;
    for (const auto& clip : state.audioClips.notes())
        moved.push_back({clip.id, clip.trackID, clip.start + by});
    return moved;
}

void BM_PlaceClips(benchmark::State& state) {
    auto engine = project.open();
    if (!engine) {
        state.SkipWithError("no project");
        return;
    }
    const studio::ProjectState start = engine->snapshot();
    if (start.audioClips.notes().size() != kClips) {
        state.SkipWithError("the project does not hold 1000 clips");
        return;
    }
    const std::vector<studio::ClipPlacement> there = placements(start, kNudge);
    const std::vector<studio::ClipPlacement> back = placements(start, 0);
    std::uint64_t revision = start.revision;
    bool out = true;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const auto moved = engine->placeClips(out ? there : back, revision);
        const auto end = std::chrono::steady_clock::now();
        if (!moved.ok()) {
            state.SkipWithError(moved.error().message.c_str());
            return;
        }
        revision = moved.value();
        out = !out;
        const double seconds = std::chrono::duration<double>(end - begin).count();
        bridgeMs.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PlaceClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The same moves through the engine's call alone, on records built beforehand.
void BM_PlaceClipsEngineOnly(benchmark::State& state) {
    auto engine = project.open();
    if (!engine) {
        state.SkipWithError("no project");
        return;
    }
    const studio::ProjectState start = engine->snapshot();
    std::vector<quorl_clip_placement> there, back;
    for (const auto& clip : start.audioClips.notes()) {
        there.push_back({clip.id.c_str(), clip.trackID.c_str(), static_cast<std::uint64_t>(clip.start + kNudge)});
        back.push_back({clip.id.c_str(), clip.trackID.c_str(), static_cast<std::uint64_t>(clip.start)});
    }
    std::uint64_t revision = start.revision;
    bool out = true;
    int round = 0;
    for (auto _ : state) {
        const std::string key = "bench-" + std::to_string(round++);
        const auto& records = out ? there : back;
        quorl_result result{};
        const auto begin = std::chrono::steady_clock::now();
        const quorl_status status =
            quorl_project_place_clips(engine->handle(), revision, records.data(), records.size(), key.c_str(), &result);
        const auto end = std::chrono::steady_clock::now();
        if (status != QUORL_STATUS_OK) {
            state.SkipWithError(result.message);
            return;
        }
        revision = result.revision;
        out = !out;
        const double seconds = std::chrono::duration<double>(end - begin).count();
        engineMs.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PlaceClipsEngineOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    return bench::runInScratchFolder(
        argc, argv,
        [](const std::filesystem::path& folder) { return project.write(folder, referenceWithClips()); },
        [] {
            const double bridge = bench::percentile(bridgeMs, 0.5), engine = bench::percentile(engineMs, 0.5);
            std::printf("\nplaceClips of %d clips on the reference project\n", kClips);
            std::printf("%-22s %12s %12s\n", "", "median ms", "limit ms");
            std::printf("%-22s %12.3f %12.1f\n", "bridge and commit", bridge, 16.0);
            std::printf("%-22s %12.3f %12s\n", "engine call alone", engine, "-");
            std::printf("%-22s %12.3f %12s\n", "bridge's share", bridge - engine, "-");
        });
}
