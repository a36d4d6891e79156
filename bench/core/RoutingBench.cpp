// Send edits on the 64-track reference project on a running engine: a send level committed
// and republished (target: under 16 ms, beside a single committed gain change), and a send
// level preview up to the insert plan it publishes (target: under 1 ms).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/core/RunningReference.h"

using namespace quorl;

namespace {

constexpr double kFrameMs = 16.0;
constexpr double kPreviewMs = 1.0;
constexpr const char* kSend = "bench-send";

// Track 1 plays into bus 57; its send goes to bus 58.
std::unique_ptr<quorl_project> referenceWithSend() {
    return bench::runningReference([](quorl_project&, const domain::ProjectState&, std::vector<domain::Command>& commands) {
        commands.push_back(domain::SetSend{
            domain::Send{domain::EntityId(kSend), domain::EntityId("track-1"), domain::EntityId("bus-58"), -6.0, false}});
    });
}

void BM_SetSend(benchmark::State& s) {
    auto project = referenceWithSend();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const std::string key = "send-" + std::to_string(n);
        if (quorl_project_set_send(project.get(), project->service.revision(), kSend, "track-1", "bus-58",
                                   -1.0 - static_cast<double>(n % 20), 0, key.c_str(), &result) != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_SetSend)->Unit(benchmark::kMillisecond);

// The single committed gain change the send edit is compared with.
void BM_GainChangeForComparison(benchmark::State& s) {
    auto project = referenceWithSend();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const std::string track = "track-" + std::to_string(1 + n % 56);
        if (quorl_project_set_track_gain(project.get(), project->service.revision(), track.c_str(),
                                         -1.0 - static_cast<double>(n % 20), ("gain-" + std::to_string(n)).c_str(),
                                         &result) != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_GainChangeForComparison)->Unit(benchmark::kMillisecond);

// The preview builds and hands over the insert plan itself while the engine runs.
void BM_PreviewSend(benchmark::State& s) {
    auto project = referenceWithSend();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const std::uint64_t before = project->engine.routingPublication.insertGeneration;
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        if (quorl_project_preview_send(project.get(), kSend, -30.0 + static_cast<double>(n++ % 30), &result) !=
            QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
    }
    if (project->engine.routingPublication.insertGeneration - before != n) s.SkipWithError("a preview published no plan");
    s.counters["limit_ms"] = kPreviewMs;
}
BENCHMARK(BM_PreviewSend)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
