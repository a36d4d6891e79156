// The arrangement layout on the 64-track fixture (200 clips a track): building one (target
// 5 µs) and one hit test (target 2 µs), against the 16 ms frame; grid lines of the view.

#include <benchmark/benchmark.h>

#include <QPointF>
#include <QRectF>

#include <map>
#include <string>
#include <vector>

#include "bench/ui/arrangement/ArrangementFixture.h"
#include "studio/ui/arrangement/ArrangementLayout.h"

using namespace quorl;
using studio::ArrangementLayout;

namespace {

// The 16 ms frame in microseconds, the unit these benchmarks print in.
constexpr double kFrameUs = 16000.0;

// Mixes row kinds so that a layout can't treat all lanes alike: tracks 1, 5, 9 ... 61 are 120
// points high, tracks 2, 18, 34 and 50 show take lanes, and tracks 3, 19, 35 and 51 show gain
// automation.
struct Fixture {
    Fixture() {
        std::map<std::string, double, std::less<>> heights;
        for (int t = 0; t < 64; t += 4) heights["track-" + std::to_string(t + 1)] = 120.0;
        viewport.setTrackHeights(std::move(heights));
        for (int t = 0; t < 64; t += 16) {
            takes["track-" + std::to_string(t + 2)] = {1, 2};
            automation["track-" + std::to_string(t + 3)] = studio::AutomationParameter::gain();
        }
    }
    studio::ProjectState state = bench::arrangementFixture();
    studio::ArrangementViewport viewport;
    studio::VisibleAutomation automation;
    studio::ShownTakeLanes takes;
    const QRectF bounds{0.0, 0.0, bench::fixtureWidth, bench::fixtureHeight};
};

void BM_LayoutBuild(benchmark::State& s) {
    Fixture f;
    for (auto _ : s) {
        ArrangementLayout layout(f.state, f.viewport, f.bounds, f.automation, f.takes);
        // Reading a result keeps the optimiser from dropping the otherwise unused layout.
        benchmark::DoNotOptimize(layout.tracksHeight);
    }
    // Counters are only printed beside the measured time; exceeding the target fails nothing.
    s.counters["frame_us"] = kFrameUs;
    s.counters["target_us"] = 5;
}
BENCHMARK(BM_LayoutBuild)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& s) {
    Fixture f;
    f.viewport.originSample = 48000.0 * 60; // a minute in
    f.viewport.scrollY = 1500.0;
    const ArrangementLayout layout(f.state, f.viewport, f.bounds, f.automation, f.takes);
    std::vector<QPointF> points;
    // A diagonal across the view, from (0, 50) to (1575, 963.5), so successive tests land on
    // different tracks and times.
    for (int i = 0; i < 64; ++i) points.emplace_back(25.0 * i, 50.0 + 14.5 * i);
    // Done before the loop, so the timed hits exclude that cost.
    benchmark::DoNotOptimize(layout.hitClip(points.front())); // indexes the clips once
    std::size_t n = 0, hits = 0;
    for (auto _ : s) {
        const auto hit = layout.hitClip(points[n++ % points.size()]);
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    // n equals the iterations run, so 48 hits in 64 tests give 0.75; the max keeps the divisor
    // from being zero.
    s.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(n, 1));
    s.counters["frame_us"] = kFrameUs;
    s.counters["target_us"] = 2;
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

void BM_FirstHitTestOfANewState(benchmark::State& s) {
    Fixture f;
    for (auto _ : s) {
        s.PauseTiming();
        f.state.audioClips.edit(); // a new version: the clip index is built again
        s.ResumeTiming();
        // Built inside the timed part, so the figure covers layout construction plus the first
        // hit, without automation or take lanes.
        const ArrangementLayout layout(f.state, f.viewport, f.bounds);
        benchmark::DoNotOptimize(layout.hitClip({100.0, 60.0}));
    }
    s.counters["frame_us"] = kFrameUs;
}
BENCHMARK(BM_FirstHitTestOfANewState)->Unit(benchmark::kMicrosecond);

void BM_GridLines(benchmark::State& s) {
    Fixture f;
    const ArrangementLayout layout(f.state, f.viewport, f.bounds);
    for (auto _ : s) benchmark::DoNotOptimize(layout.gridLines());
    // Calls gridLines once more, after timing has ended, just to count the lines.
    s.counters["lines"] = static_cast<double>(layout.gridLines().size());
    s.counters["frame_us"] = kFrameUs;
}
BENCHMARK(BM_GridLines)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main without creating a QApplication; the benchmarks here open no window.
BENCHMARK_MAIN();
