// Costs of the output engine: one 128-frame block of 64 stereo clip tracks (decoded in
// memory, every clip with fades): median and 99.9th percentile, the percentile as a share
// of the block's own duration (2.67 ms; target at most 4%), the median as a multiple of a
// plain loop doing the mix (target at most 8x) and, for automatic threads, of one thread
// (target at most 1; `x_one_thread` against a one-thread project rendering in turns with it,
// `x_one_thread_run_before` against the one-thread run before); and the speed of offline rendering of a 3-minute 64-track project as
// a multiple of real time (target at least 120x on one thread). Argument: render threads in
// all (1 = the calling thread alone, 0 = automatic).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/adapters/TransactionalRealtimeBridge.h"
#include "core/audio/AudioGraphExchange.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/platform/CoreAudioPreview.h"
#include "core/platform/ScriptedAudioDevice.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlanExchange.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"

namespace {

constexpr double kBlockSeconds = 128.0 / 48000.0;
constexpr std::uint64_t kProjectFrames = 180ull * 48000ull;
constexpr std::uint32_t kTracks = 64;
constexpr std::uint32_t kClipsPerTrack = 16;
constexpr std::uint32_t kAssets = 8;
constexpr std::uint64_t kAssetFrames = 12ull * 48000ull;

// A 64-track project: 16 clips per track, back to back over 3 minutes, drawn from 8 decoded
// stereo assets of 12 s, each clip with a fade-in and a fade-out and its own gain.
struct Project {
    quorl::timeline::AssetStore store;
    quorl::timeline::PlanExchange plans;
    std::unique_ptr<quorl::timeline::Renderer> renderer = std::make_unique<quorl::timeline::Renderer>(store);
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    quorl::audio::AudioGraphExchange graphs;
    std::unique_ptr<quorl::adapters::TransactionalRealtimeBridge> bridge =
        std::make_unique<quorl::adapters::TransactionalRealtimeBridge>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport = std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    std::unique_ptr<quorl::platform::CoreAudioPreview> engine;

    explicit Project(std::uint32_t threads) {
        for (std::uint32_t a = 0; a < kAssets; ++a) {
            quorl::timeline::AudioAsset asset;
            asset.number = 10000 + a;
            asset.sampleRate = 48000.0;
            asset.left.resize(kAssetFrames);
            asset.right.resize(kAssetFrames);
            for (std::uint64_t i = 0; i < kAssetFrames; ++i) {
                asset.left[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * (a + 1))));
                asset.right[i] = static_cast<float>(std::cos(0.0013 * static_cast<double>(i * (a + 1))));
            }
            store.add(std::move(asset));
        }
        engine = std::make_unique<quorl::platform::CoreAudioPreview>(
            *runtime, graphs, *bridge, *transport, *renderer, plans, *metronome,
            std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::platform::CoreAudioPreview::Options{std::chrono::milliseconds(0)});
        engine->setRenderThreads(threads);

        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = kTracks;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = -12.0;
            graph.tracks[t].pan = (static_cast<double>(t) - 32.0) / 32.0;
        }
        graphs.tryPublish(graph);
        engine->tryPublishSourceLayout(graph);

        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        const std::uint64_t clipFrames = kProjectFrames / kClipsPerTrack;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            for (std::uint32_t c = 0; c < kClipsPerTrack; ++c) {
                auto& clip = plan->clips[plan->count++];
                clip.trackKey = t + 1;
                clip.asset = 10000 + (t + c) % kAssets;
                clip.start = c * clipFrames;
                clip.length = clipFrames;
                clip.sourceOffset = (t * 4801) % 48000;
                clip.fadeIn = 2400;
                clip.fadeOut = 4800;
                clip.gain = 0.5f + 0.01f * static_cast<float>(t);
            }
        }
        plan->generation = 1;
        plans.publish(*plan);
        transport->trySetLoop(0, kProjectFrames);
        transport->tryPlay();
    }
};

// The same work as a plain loop a user could write: 64 tracks summed with a constant gain
// and pan into a stereo block, read from the same assets at the same positions, compiled in
// this program. The engine's figure is shown as a multiple of it.
double plainLoopMedianNs(Project& project) {
    const std::uint64_t clipFrames = kProjectFrames / kClipsPerTrack;
    std::vector<float> left(128), right(128);
    std::vector<double> times;
    float gains[kTracks][2];
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        const double pan = (static_cast<double>(t) - 32.0) / 32.0;
        const double g = std::pow(10.0, -12.0 / 20.0) * (0.5 + 0.01 * t);
        gains[t][0] = static_cast<float>(g * std::min(1.0 - pan, 1.0));
        gains[t][1] = static_cast<float>(g * std::min(1.0 + pan, 1.0));
    }
    std::uint64_t position = 0;
    for (int run = 0; run < 20000; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const std::uint64_t c = position / clipFrames;
            const auto* asset = project.store.find(10000 + static_cast<std::uint32_t>((t + c) % kAssets));
            const std::uint64_t at = ((t * 4801) % 48000 + position - c * clipFrames) % (kAssetFrames - 128);
            const float* l = asset->left.data() + at;
            const float* r = asset->right.data() + at;
            const float gl = gains[t][0];
            const float gr = gains[t][1];
            for (std::uint32_t k = 0; k < 128; ++k) {
                left[k] += gl * l[k];
                right[k] += gr * r[k];
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        position = (position + 128) % (kProjectFrames - 128);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double oneThreadMedianNs = 0.0;

// A project ready for device blocks: the render threads are built by a start, and an offline
// block builds them without a device.
struct BlockRunner {
    Project project;
    std::vector<float> left = std::vector<float>(128);
    std::vector<float> right = std::vector<float>(128);
    quorl::platform::AudioBufferList buffers;
    double sampleTime = 128.0;
    quorl::audio::MeterSnapshot meter;

    explicit BlockRunner(std::uint32_t threads) : project(threads) {
        buffers.count = 2;
        buffers.data[0] = left.data();
        buffers.data[1] = right.data();
        project.engine->beginOffline();
        project.engine->renderOffline(128, left.data(), right.data(), 0.0);
        project.engine->endOffline();
    }

    // One block, timed.
    double block() {
        const auto start = std::chrono::steady_clock::now();
        project.engine->render(quorl::platform::RenderTimeStamp{1, sampleTime, 0}, 128, buffers);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        sampleTime += 128.0;
        project.runtime->tryPopMeter(meter);
        benchmark::DoNotOptimize(left.data());
        return ns;
    }
};

double medianOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Argument: render threads (1, or 0 = automatic). With automatic threads a second project on
// one thread renders in turns with it, 500 blocks each, so the two medians are taken under
// the same load of the machine and their ratio is the one-thread comparison.
void BM_Block64ClipTracks(benchmark::State& state) {
    BlockRunner runner(static_cast<std::uint32_t>(state.range(0)));
    std::unique_ptr<BlockRunner> alone;
    if (state.range(0) != 1) alone = std::make_unique<BlockRunner>(1);
    constexpr std::size_t kTurn = 500;
    std::vector<double> times, aloneTimes;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    aloneTimes.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        times.push_back(runner.block());
        if (alone && times.size() % kTurn == 0) {
            state.PauseTiming();
            for (std::size_t i = 0; i < kTurn; ++i) aloneTimes.push_back(alone->block());
            state.ResumeTiming();
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p999 = times[std::min(times.size() - 1, times.size() * 999 / 1000)];
    const double plain = plainLoopMedianNs(runner.project);
    state.counters["median_us"] = median / 1000.0;
    state.counters["p999_us"] = p999 / 1000.0;
    state.counters["p999_of_block_pct"] = 100.0 * p999 * 1e-9 / kBlockSeconds;
    state.counters["plain_loop_us"] = plain / 1000.0;
    state.counters["x_plain_loop"] = median / plain;
    state.counters["render_threads"] = static_cast<double>(runner.project.engine->renderThreads());
    if (state.range(0) == 1) {
        oneThreadMedianNs = median;
    } else {
        if (oneThreadMedianNs > 0.0) state.counters["x_one_thread_run_before"] = median / oneThreadMedianNs;
        if (!aloneTimes.empty()) state.counters["x_one_thread"] = median / medianOf(aloneTimes);
    }
}
// 20000 blocks are 53 s of the project: four clip changes, where 128 fades sound at once.
BENCHMARK(BM_Block64ClipTracks)->Arg(1)->Arg(0)->Iterations(20000);

// Offline rendering takes the largest block the engine renders (4096 frames).
void BM_OfflineRender3Minutes64Tracks(benchmark::State& state) {
    Project project(static_cast<std::uint32_t>(state.range(0)));
    constexpr std::uint32_t kBlock = 4096;
    std::vector<float> left(kBlock), right(kBlock);
    quorl::audio::MeterSnapshot meter;
    for (auto _ : state) {
        project.transport->trySeek(0);
        project.engine->beginOffline();
        double sampleTime = 0.0;
        for (std::uint64_t done = 0; done < kProjectFrames; done += kBlock) {
            project.engine->renderOffline(kBlock, left.data(), right.data(), sampleTime);
            sampleTime += kBlock;
            project.runtime->tryPopMeter(meter);
        }
        project.engine->endOffline();
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["render_threads"] = static_cast<double>(project.engine->renderThreads());
}
BENCHMARK(BM_OfflineRender3Minutes64Tracks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
