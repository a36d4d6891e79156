// Costs of the output engine: one 128-frame block of 64 stereo clip tracks (decoded in
// memory, every clip with fades) as a share of the block's own duration (2.67 ms; the
// target is at most 15% of one core), and the speed of offline rendering of a 3-minute
// 64-track project as a multiple of real time. Argument: render threads in all (1 = the
// calling thread alone, 0 = automatic).

#include <benchmark/benchmark.h>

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

void BM_Block64ClipTracks(benchmark::State& state) {
    Project project(static_cast<std::uint32_t>(state.range(0)));
    std::vector<float> left(128), right(128);
    quorl::platform::AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = left.data();
    buffers.data[1] = right.data();
    // The render threads are built by a start; an offline block builds them without a device.
    project.engine->beginOffline();
    project.engine->renderOffline(128, left.data(), right.data(), 0.0);
    project.engine->endOffline();
    double sampleTime = 128.0;
    quorl::audio::MeterSnapshot meter;
    for (auto _ : state) {
        project.engine->render(quorl::platform::RenderTimeStamp{1, sampleTime, 0}, 128, buffers);
        sampleTime += 128.0;
        project.runtime->tryPopMeter(meter);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["share_of_block"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["render_threads"] = static_cast<double>(project.engine->renderThreads());
}
BENCHMARK(BM_Block64ClipTracks)->Arg(1)->Arg(0);

void BM_OfflineRender3Minutes64Tracks(benchmark::State& state) {
    Project project(static_cast<std::uint32_t>(state.range(0)));
    std::vector<float> left(512), right(512);
    quorl::audio::MeterSnapshot meter;
    for (auto _ : state) {
        project.transport->trySeek(0);
        project.engine->beginOffline();
        double sampleTime = 0.0;
        for (std::uint64_t done = 0; done < kProjectFrames; done += 512) {
            project.engine->renderOffline(512, left.data(), right.data(), sampleTime);
            sampleTime += 512.0;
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
