// Costs of the output engine: one 128-frame block of 64 stereo clip tracks (decoded in
// memory, every clip with fades): median and 99.9th percentile, the percentile as a share
// of the block's own duration (2.67 ms; target at most 4%), the median as a multiple of a
// plain loop doing the mix, and of that loop compiled for the machine's AVX2 and fused
// multiply-add where it has them (target at most 3x for each); the mix stage alone (faders and master) beside
// the plain summing loop of the same buffers (target at most 1.5x); for automatic threads, of one thread
// (target at most 1; `x_one_thread` against a one-thread project rendering in turns with it,
// `x_one_thread_run_before` against the one-thread run before); and the speed of offline rendering of a 3-minute 64-track project
// that replays 8 shared 12-second assets (its data stays in the caches, so it holds no target:
// the render target sits on the 64 distinct tracks below) as a multiple of real time. Argument:
// render threads in all (1 = the calling thread alone, 0 = automatic).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/BusyCores.h"
#include "bench/core/ExportRender.h"
#include "bench/RenderedSound.h"
#include "core/adapters/ProjectFile.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/edit/Buffer.h"
#include "core/edit/WavWriter.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/RenderWorkers.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace {

using quorl::bench::BusyCores;
using quorl::bench::oneMinuteLoad;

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
    std::unique_ptr<quorl::timeline::Renderer> renderer = std::make_unique<quorl::timeline::Renderer>(store);
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    std::unique_ptr<quorl::engine::PreviewSlotsAndTargets> bridge =
        std::make_unique<quorl::engine::PreviewSlotsAndTargets>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport = std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
    std::unique_ptr<quorl::timeline::PlaybackPlan> plan = std::make_unique<quorl::timeline::PlaybackPlan>();

    // Every offline pass hands the clips over again first, as playback does.
    void publishPlan() {
        ++plan->generation;
        feed->timeline(*plan);
    }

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
        engine = std::make_unique<quorl::engine::OutputEngine>(
            *runtime, *bridge, *transport, *renderer, *metronome,
            std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        engine->setRenderThreads(threads);
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);

        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = kTracks;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = -12.0;
            graph.tracks[t].pan = (static_cast<double>(t) - 32.0) / 32.0;
        }
        feed->graph(graph);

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
        publishPlan();
        transport->trySetLoop(0, kProjectFrames);
        transport->tryPlay();
    }
};

// The same work as a plain loop a user could write: 64 tracks summed with a constant gain
// and pan into a stereo block, read from the same assets at the same positions, compiled in
// this program. The engine's figure is shown as a multiple of it; its blocks are taken in
// turns with the engine's, so that both are measured under the same load of the machine.
class PlainLoop {
public:
    explicit PlainLoop(Project& project) : project_(project) {
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const double pan = (static_cast<double>(t) - 32.0) / 32.0;
            const double g = std::pow(10.0, -12.0 / 20.0) * (0.5 + 0.01 * t);
            gains_[t][0] = static_cast<float>(g * std::min(1.0 - pan, 1.0));
            gains_[t][1] = static_cast<float>(g * std::min(1.0 + pan, 1.0));
        }
    }

    // One block, timed; `machine`: the loop compiled for this processor's widest vectors and
    // fused multiply-add, as a build for this machine alone would make it.
    double block(bool machine = false) {
        const std::uint64_t clipFrames = kProjectFrames / kClipsPerTrack;
        const auto start = std::chrono::steady_clock::now();
        std::fill(left_.begin(), left_.end(), 0.0f);
        std::fill(right_.begin(), right_.end(), 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const std::uint64_t c = position_ / clipFrames;
            const auto* asset = project_.store.find(10000 + static_cast<std::uint32_t>((t + c) % kAssets));
            const std::uint64_t at = ((t * 4801) % 48000 + position_ - c * clipFrames) % (kAssetFrames - 128);
            const float* l = asset->left.data() + at;
            const float* r = asset->right.data() + at;
            if (machine && forMachine()) {
                sumForMachine(left_.data(), right_.data(), l, r, gains_[t][0], gains_[t][1]);
            } else {
                sum(left_.data(), right_.data(), l, r, gains_[t][0], gains_[t][1]);
            }
        }
        benchmark::DoNotOptimize(left_.data());
        benchmark::DoNotOptimize(right_.data());
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        position_ = (position_ + 128) % (kProjectFrames - 128);
        return ns;
    }

    // Whether this processor has what the loop for the machine is compiled for.
    static bool forMachine() {
        static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        return has;
    }

private:
    static void sum(float* __restrict left, float* __restrict right, const float* l, const float* r, float gl,
                    float gr) {
        for (std::uint32_t k = 0; k < 128; ++k) {
            left[k] += gl * l[k];
            right[k] += gr * r[k];
        }
    }
    __attribute__((target("avx2,fma"))) static void sumForMachine(float* __restrict left, float* __restrict right,
                                                                 const float* l, const float* r, float gl, float gr) {
        for (std::uint32_t k = 0; k < 128; ++k) {
            left[k] = std::fma(gl, l[k], left[k]);
            right[k] = std::fma(gr, r[k], right[k]);
        }
    }

    Project& project_;
    std::vector<float> left_ = std::vector<float>(128);
    std::vector<float> right_ = std::vector<float>(128);
    float gains_[kTracks][2];
    std::uint64_t position_ = 0;
};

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
    quorl::bench::RenderedSound sound;  // of every timed block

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
        project.engine->render(quorl::realtime::RenderTimeStamp{1, sampleTime, 0}, 128, buffers);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        sampleTime += 128.0;
        project.runtime->tryPopMeter(meter);
        sound.add(left.data(), 128);
        sound.add(right.data(), 128);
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
// Each runner's blocks must sound and equal those of a fresh runner of as many threads that
// renders as many blocks untimed.
void BM_Block64ClipTracks(benchmark::State& state) {
    BlockRunner runner(static_cast<std::uint32_t>(state.range(0)));
    std::unique_ptr<BlockRunner> alone;
    if (state.range(0) != 1) alone = std::make_unique<BlockRunner>(1);
    auto proven = [&state](const BlockRunner& timed, std::uint32_t threads, const char* what) {
        BlockRunner reference(threads);
        while (reference.sound.samples < timed.sound.samples) reference.block();
        const std::string problem = quorl::bench::soundProblem(what, timed.sound, reference.sound);
        if (!problem.empty()) state.SkipWithError(problem.c_str());
        return problem.empty();
    };
    constexpr std::size_t kTurn = 500;
    PlainLoop loop(runner.project);
    std::vector<double> times, aloneTimes, plainTimes, machineTimes;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    aloneTimes.reserve(static_cast<std::size_t>(state.max_iterations));
    plainTimes.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        times.push_back(runner.block());
        if (times.size() % kTurn == 0) {
            state.PauseTiming();
            for (std::size_t i = 0; i < kTurn; ++i) plainTimes.push_back(loop.block());
            for (std::size_t i = 0; i < kTurn; ++i) machineTimes.push_back(loop.block(true));
            if (alone)
                for (std::size_t i = 0; i < kTurn; ++i) aloneTimes.push_back(alone->block());
            state.ResumeTiming();
        }
    }
    std::printf("block64, %lld render threads: output hash %016llx\n", static_cast<long long>(state.range(0)),
                static_cast<unsigned long long>(runner.sound.hash));
    if (!proven(runner, static_cast<std::uint32_t>(state.range(0)), "The engine's device blocks") ||
        (alone && !proven(*alone, 1, "The one-thread engine's device blocks")))
        return;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p999 = times[std::min(times.size() - 1, times.size() * 999 / 1000)];
    const double plain = medianOf(plainTimes);
    state.counters["median_us"] = median / 1000.0;
    state.counters["p999_us"] = p999 / 1000.0;
    state.counters["p999_of_block_pct"] = 100.0 * p999 * 1e-9 / kBlockSeconds;
    state.counters["plain_loop_us"] = plain / 1000.0;
    state.counters["x_plain_loop"] = median / plain;
    state.counters["render_threads"] = static_cast<double>(runner.project.engine->renderThreads());
    const std::string caseName = state.range(0) == 1 ? "OutputEngine/block64/one_thread" : "OutputEngine/block64/auto";
    quorl::bench::printFigure(caseName, {"block p99.9", 100.0 * p999 * 1e-9 / kBlockSeconds, "% of the block", "", 0,
                                         4.0, true, false});
    quorl::bench::printFigure(caseName, {"block median", median / 1000.0, "us", "plain loop doing the mix in turns",
                                         median / plain, 3.0});
    if (PlainLoop::forMachine()) {
        const double machine = medianOf(machineTimes);
        state.counters["x_plain_loop_for_machine"] = median / machine;
        quorl::bench::printFigure(caseName, {"block median", median / 1000.0, "us",
                                             "plain loop compiled for the machine (AVX2, FMA) in turns",
                                             median / machine, 3.0});
    }
    if (state.range(0) == 1) {
        oneThreadMedianNs = median;
    } else {
        if (oneThreadMedianNs > 0.0) state.counters["x_one_thread_run_before"] = median / oneThreadMedianNs;
        if (!aloneTimes.empty()) {
            state.counters["x_one_thread"] = median / medianOf(aloneTimes);
            quorl::bench::printFigure(caseName, {"block median", median / 1000.0, "us",
                                                 "one-thread engine in turns", median / medianOf(aloneTimes), 1.0});
        }
    }
}
// 20000 blocks are 53 s of the project: four clip changes, where 128 fades sound at once.
BENCHMARK(BM_Block64ClipTracks)->Arg(1)->Arg(0)->Iterations(20000);

// The mix stage alone: the engine's faders (gain, pan, peak and RMS meters, the finite test)
// adding 64 rendered track blocks of 128 frames into the mix, and the master fader, beside the
// plain loop summing the same buffers with the same gains; in turns of 500 blocks each, 20000
// blocks of each in all (target: at most 1.5 times the loop). Outside the timing the two mixes
// must sound and agree.
void BM_MixStage64Tracks(benchmark::State& state) {
    constexpr std::uint32_t kFrames = 128;
    quorl::audio::AudioRuntime runtime;
    quorl::audio::AudioGraphSnapshot graph;
    graph.revision = 1;
    graph.trackCount = kTracks;
    float gains[kTracks][2];
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        const double pan = (static_cast<double>(t) - 32.0) / 32.0;
        graph.tracks[t].target = t + 1;
        graph.tracks[t].gainDb = -12.0;
        graph.tracks[t].pan = pan;
        const double g = std::pow(10.0, -12.0 / 20.0);
        gains[t][0] = static_cast<float>(g * std::min(1.0 - pan, 1.0));
        gains[t][1] = static_cast<float>(g * std::min(1.0 + pan, 1.0));
    }
    runtime.installGraph(graph);
    std::vector<std::vector<float>> left(kTracks, std::vector<float>(kFrames)), right = left;
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            left[t][k] = static_cast<float>(0.5 * std::sin(0.001 * (k + 1) * (t + 1)));
            right[t][k] = static_cast<float>(0.5 * std::cos(0.0013 * (k + 1) * (t + 1)));
        }
    }
    std::vector<float> mixLeft(kFrames), mixRight(kFrames), plainLeft(kFrames), plainRight(kFrames);
    quorl::audio::MeterSnapshot meter;
    auto engine = [&] {
        quorl::audio::AudioRuntime::BlockResult result = runtime.beginBlock(nullptr, {}, kFrames);
        std::fill(mixLeft.begin(), mixLeft.end(), 0.0f);
        std::fill(mixRight.begin(), mixRight.end(), 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            std::uint32_t bad = 0;
            runtime.renderTrack(t, left[t].data(), right[t].data(), mixLeft.data(), mixRight.data(),
                                quorl::audio::AudioRuntime::Accumulate::Add, kFrames, &bad);
        }
        runtime.endBlock(mixLeft.data(), mixRight.data(), kFrames, result);
        benchmark::DoNotOptimize(mixLeft.data());
        benchmark::DoNotOptimize(mixRight.data());
    };
    auto plain = [&] {
        std::fill(plainLeft.begin(), plainLeft.end(), 0.0f);
        std::fill(plainRight.begin(), plainRight.end(), 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const float* l = left[t].data();
            const float* r = right[t].data();
            const float gl = gains[t][0];
            const float gr = gains[t][1];
            for (std::uint32_t k = 0; k < kFrames; ++k) {
                plainLeft[k] += gl * l[k];
                plainRight[k] += gr * r[k];
            }
        }
        benchmark::DoNotOptimize(plainLeft.data());
        benchmark::DoNotOptimize(plainRight.data());
    };
    auto timed = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    engine();  // the graph is installed and the faders reach their targets
    runtime.tryPopMeter(meter);
    constexpr std::size_t kTurn = 500;
    std::vector<double> engineTimes, plainTimes;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kTurn; ++i) engineTimes.push_back(timed(engine));
        for (std::size_t i = 0; i < kTurn; ++i) plainTimes.push_back(timed(plain));
        state.PauseTiming();
        while (runtime.tryPopMeter(meter)) {
        }
        state.ResumeTiming();
    }
    const auto mixed = quorl::bench::soundOf(mixLeft.data(), mixRight.data(), kFrames);
    const auto summed = quorl::bench::soundOf(plainLeft.data(), plainRight.data(), kFrames);
    float worst = 0.0f;
    for (std::uint32_t k = 0; k < kFrames; ++k)
        worst = std::max({worst, std::abs(mixLeft[k] - plainLeft[k]), std::abs(mixRight[k] - plainRight[k])});
    if (!(mixed.peak > 0.01) || !(summed.peak > 0.01) || !(worst <= 1e-4 * summed.peak)) {
        state.SkipWithError("the engine's mix and the plain loop's do not agree, or do not sound");
        return;
    }
    const double engineMedian = medianOf(engineTimes);
    const double plainMedian = medianOf(plainTimes);
    state.counters["mix_us"] = engineMedian / 1000.0;
    state.counters["plain_loop_us"] = plainMedian / 1000.0;
    state.counters["x_plain_loop"] = engineMedian / plainMedian;
    quorl::bench::printFigure("OutputEngine/mix_stage64", {"mix stage median", engineMedian / 1000.0, "us",
                                                           "plain summing loop in turns", engineMedian / plainMedian,
                                                           1.5});
}
BENCHMARK(BM_MixStage64Tracks)->Iterations(40);

// Offline rendering takes the largest block the engine renders (4096 frames).
// Every pass writes the whole song, as an export keeps it, and must sound and equal an untimed
// render before the timed ones.
void BM_OfflineRender3Minutes8SharedAssets(benchmark::State& state) {
    Project project(static_cast<std::uint32_t>(state.range(0)));
    constexpr std::uint32_t kBlock = 4096;
    std::vector<float> left(kProjectFrames), right(kProjectFrames);
    quorl::audio::MeterSnapshot meter;
    auto render = [&] {
        project.publishPlan();
        project.transport->trySeek(0);
        project.engine->beginOffline();
        double sampleTime = 0.0;
        for (std::uint64_t done = 0; done < kProjectFrames; done += kBlock) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlock, kProjectFrames - done));
            project.engine->renderOffline(n, left.data() + done, right.data() + done, sampleTime);
            sampleTime += n;
            project.runtime->tryPopMeter(meter);
        }
        project.engine->endOffline();
    };
    render();
    const auto reference = quorl::bench::soundOf(left.data(), right.data(), kProjectFrames);
    std::printf("offline3min_8_shared_assets, %lld render threads: output hash %016llx\n",
                static_cast<long long>(state.range(0)),
                static_cast<unsigned long long>(reference.hash));
    std::vector<double> passes;
    for (auto _ : state) {
        const double began = quorl::bench::wallMs();
        render();
        passes.push_back((quorl::bench::wallMs() - began) / 1000.0);
        state.PauseTiming();
        const std::string problem = quorl::bench::soundProblem(
            "The offline render", quorl::bench::soundOf(left.data(), right.data(), kProjectFrames), reference);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(180.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["render_threads"] = static_cast<double>(project.engine->renderThreads());
    quorl::bench::printFigure(state.range(0) == 1 ? "OutputEngine/offline3min_8_shared_assets/one_thread"
                                                  : "OutputEngine/offline3min_8_shared_assets/auto",
                              {"offline render", 180.0 / medianOf(passes), "x real time", ""});
}
BENCHMARK(BM_OfflineRender3Minutes8SharedAssets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

// 64 distinct stereo tracks of 3 minutes (4.4 GB as floats), one clip each with fades and
// its own gain, rendered offline at 512-frame blocks on one thread, with automatic threads
// (target: never slower than one thread, on a busy machine too), with two threads and with four
// (target: at least 1.5 times one thread on idle cores; run it with `taskset -c` on four of
// them), in turns for three rounds beside two baselines on the same buffers: a plain loop
// summing the 64 tracks with their gain and pan, and the memory floor (the bytes read
// divided by the copy bandwidth measured in the same round). Target: at least 150x real time
// on one thread. The tracks are generated once into the build folder (QUORL_BENCH_FIXTURES)
// and read from there; QUORL_RENDER_SECONDS shortens them for a quick run, QUORL_RENDER_ROUNDS
// asks for more rounds (at most 15). The machine's one-minute load before and after is printed
// beside the figures: on cores that other programs use too, four threads wait for whichever
// of them is off its core. Each round also times what sharing costs apart from the tracks'
// own work (see HandOff): a hand-off and join, as a share of the one-thread block, and the
// mix made three ways on four threads, as a multiple of one thread making it. In the same rounds
// the same tracks go through a loaded project's own engine, the path an export takes (see
// LoadedProject), on one thread and automatic, each beside the bare engine's in the same 1024-frame blocks; on four
// threads and automatic beside its own one thread (targets: at least 1.5 times on idle cores,
// and never slower); and on one thread in 512-frame and 4096-frame blocks (targets: 150x and
// 200x real time), the 512-frame blocks also as time beside the plain loop's and the bare
// engine's (targets: at most 1/0.9 and 1/0.95 of them), and on four threads in 512-frame
// blocks beside the bare engine's four (target: at most 1.05 times its time). Every
// render writes the whole song and must sound and equal its engine's warm-up render.
namespace distinct {

constexpr std::uint32_t kBlock = 512;
constexpr std::uint64_t kFadeIn = 2400;
constexpr std::uint64_t kFadeOut = 4800;

double seconds() {
    const char* text = std::getenv("QUORL_RENDER_SECONDS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return std::isfinite(value) && value > 0.0 ? std::min(value, 180.0) : 180.0;
}

int rounds() {
    const char* text = std::getenv("QUORL_RENDER_ROUNDS");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return std::isfinite(value) && value >= 1.0 ? static_cast<int>(std::min(value, 15.0)) : 3;
}

double trackGain(std::uint32_t t) { return std::pow(10.0, (-18.0 + static_cast<double>(t % 7)) / 20.0); }
double trackPan(std::uint32_t t) { return -0.8 + 1.6 * static_cast<double>(t % 9) / 8.0; }

// Track t's planar samples, from the fixture file when it is there and whole, else made and
// written. Each track is distinct: its own tones, tremolo and noise.
bool loadTrack(std::uint32_t t, std::uint64_t frames, std::vector<float>& left, std::vector<float>& right) {
    namespace fs = std::filesystem;
    const fs::path dir = QUORL_BENCH_FIXTURES;
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    const fs::path file = dir / ("distinct-" + std::to_string(frames) + "-" + std::to_string(t) + ".f32");
    left.resize(frames);
    right.resize(frames);
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        const bool whole = std::fread(left.data(), sizeof(float), frames, in) == frames &&
                           std::fread(right.data(), sizeof(float), frames, in) == frames;
        std::fclose(in);
        if (whole) return true;
    }
    std::uint32_t seed = 11 + 7919 * t;
    const double low = 0.0072 * (1.0 + t / 16.0);  // radians per frame
    for (std::uint64_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = 0.05 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        const double x = static_cast<double>(i);
        left[i] = static_cast<float>(0.4 * std::sin(low * x) * (0.6 + 0.4 * std::sin(x / 48000.0 + t)) + noise);
        right[i] = static_cast<float>(0.4 * std::sin(1.4983 * low * x) - noise);
    }
    const fs::path partial = file.string() + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return true;  // no fixture kept; the samples are made all the same
    const bool written = std::fwrite(left.data(), sizeof(float), frames, out) == frames &&
                         std::fwrite(right.data(), sizeof(float), frames, out) == frames;
    if (std::fclose(out) == 0 && written) fs::rename(partial, file, ignored);
    return true;
}

// What decoding a float file tells of its samples, as the loaded project's media carry it: the
// bound of the or of their bits (not a number where it reaches the infinities'). Without it
// the bare engine would look for samples that are not numbers where the loaded project's
// engine knows there are none, and the two would not do the same work.
float boundOf(const std::vector<float>& left, const std::vector<float>& right) {
    std::uint32_t bits = 0;
    for (const float x : left) bits |= std::bit_cast<std::uint32_t>(x);
    for (const float x : right) bits |= std::bit_cast<std::uint32_t>(x);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    return magnitude >= 0x7f800000u ? std::numeric_limits<float>::quiet_NaN() : std::bit_cast<float>(magnitude);
}

struct Fixture {
    quorl::timeline::AssetStore store;
    std::uint64_t frames = 0;

    Fixture() {
        frames = static_cast<std::uint64_t>(seconds() * 48000.0);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            quorl::timeline::AudioAsset asset;
            asset.number = 20000 + t;
            asset.sampleRate = 48000.0;
            loadTrack(t, frames, asset.left, asset.right);
            asset.sampleBound = boundOf(asset.left, asset.right);
            store.add(std::move(asset));
        }
    }
};

struct Engine {
    std::unique_ptr<quorl::timeline::Renderer> renderer;
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    std::unique_ptr<quorl::engine::PreviewSlotsAndTargets> bridge =
        std::make_unique<quorl::engine::PreviewSlotsAndTargets>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport = std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
    std::unique_ptr<quorl::timeline::PlaybackPlan> plan = std::make_unique<quorl::timeline::PlaybackPlan>();
    std::uint64_t frames;
    std::vector<float> left, right;  // the whole song, as an export keeps it

    Engine(const Fixture& fixture, std::uint32_t threads)
        : renderer(std::make_unique<quorl::timeline::Renderer>(fixture.store)), frames(fixture.frames),
          left(fixture.frames), right(fixture.frames) {
        engine = std::make_unique<quorl::engine::OutputEngine>(
            *runtime, *bridge, *transport, *renderer, *metronome,
            std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        engine->setRenderThreads(threads);
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = kTracks;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            graph.tracks[t].target = t + 1;
            graph.tracks[t].gainDb = 20.0 * std::log10(trackGain(t));
            graph.tracks[t].pan = trackPan(t);
        }
        feed->graph(graph);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            auto& clip = plan->clips[plan->count++];
            clip.trackKey = t + 1;
            clip.asset = 20000 + t;
            clip.length = frames;
            clip.fadeIn = kFadeIn;
            clip.fadeOut = kFadeOut;
        }
    }

    // One offline render of the whole song in blocks of `block` frames; its seconds. The clips
    // are handed over first, as playback does.
    double render(std::uint32_t block = kBlock) {
        ++plan->generation;
        feed->timeline(*plan);
        quorl::audio::MeterSnapshot meter;
        const auto began = std::chrono::steady_clock::now();
        transport->trySeek(0);
        transport->tryPlay();
        engine->beginOffline();
        double sampleTime = 0.0;
        for (std::uint64_t done = 0; done < frames; done += block) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frames - done));
            engine->renderOffline(n, left.data() + done, right.data() + done, sampleTime);
            sampleTime += n;
            runtime->tryPopMeter(meter);
        }
        engine->endOffline();
        transport->tryStop();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    quorl::bench::RenderedSound sound() const { return quorl::bench::soundOf(left.data(), right.data(), frames); }
};

// The same 64 tracks as a user has them: each a 32-bit float WAV file holding the fixture's
// samples exactly, one clip on its own track with the same fades, gain and pan, in a project
// text opened by `quorl_project_load`; rendered by the loaded project's own engine as an export
// renders it: the project published, then offline in the export's 1024-frame blocks.
struct LoadedProject {
    quorl_project* project = nullptr;
    std::uint64_t frames;
    std::vector<float> left, right;
    std::string problem;  // why it could not be made or rendered; empty when it was

    explicit LoadedProject(const Fixture& fixture) : frames(fixture.frames), left(fixture.frames), right(fixture.frames) {
        namespace fs = std::filesystem;
        using namespace quorl::domain;
        using quorl::foundation::EntityId;
        const fs::path dir = QUORL_BENCH_FIXTURES;
        ProjectState state;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const fs::path wav = dir / ("distinct-" + std::to_string(frames) + "-" + std::to_string(t) + ".wav");
            std::error_code ignored;
            if (!fs::exists(wav, ignored)) {  // written whole under another name, then renamed
                const auto* asset = fixture.store.find(20000 + t);
                quorl::edit::Buffer buffer;
                buffer.left = asset->left;
                buffer.right = asset->right;
                if (!quorl::edit::writeWav(wav, buffer, 48000.0, problem)) return;
            }
            const EntityId assetId("audio-asset-" + std::to_string(t));
            state.assets.push_back(AudioAsset{assetId, wav.string(), 48000, 2, frames});
            Track track;
            track.id = EntityId("track-" + std::to_string(t));
            track.name = "Track " + std::to_string(t + 1);
            track.gainDB = 20.0 * std::log10(trackGain(t));
            track.pan = trackPan(t);
            state.tracks.push_back(track);
            AudioRegion region;
            region.id = EntityId("audio-region-" + std::to_string(t));
            region.trackId = track.id;
            region.assetId = assetId;
            region.length = frames;
            region.fadeIn = kFadeIn;
            region.fadeOut = kFadeOut;
            state.regions.push_back(region);
        }
        const fs::path text = dir / ("distinct-" + std::to_string(frames) + ".quorl-text");
        {
            std::ofstream file(text, std::ios::binary | std::ios::trunc);
            file << quorl::adapters::ProjectFile::encode(quorl::application::ProjectSnapshot{1, state}, nullptr);
            if (!file) {
                problem = "The project text could not be written.";
                return;
            }
        }
        const quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
        quorl_result result{};
        if (quorl_project_load(&options, text.c_str(), &project, &result) != QUORL_STATUS_OK ||
            std::string(result.message) != "Project loaded")
            problem = std::string("Loading the project failed: ") + result.message;
    }
    ~LoadedProject() { quorl_project_destroy(project); }
    LoadedProject(const LoadedProject&) = delete;
    LoadedProject& operator=(const LoadedProject&) = delete;

    std::uint32_t setThreads(std::uint32_t threads) { return quorl_project_set_render_threads(project, threads); }

    // One export render of the whole song in blocks of `block` frames; its seconds (the
    // publication before it untimed).
    double render(std::uint32_t block = 1024) {
        auto access = project->service.snapshot(project->principal);
        if (!project->engine.publishRealtime(access.snapshot, true)) {
            problem = "The loaded project could not be published.";
            return 0.0;
        }
        return quorl::bench::exportRender(*project, frames, left, right, problem, block);
    }

    quorl::bench::RenderedSound sound() const { return quorl::bench::soundOf(left.data(), right.data(), frames); }
};

// The plain loop: the 64 tracks summed with gain and pan into a 512-frame block, block by block.
double plainLoop(const Fixture& fixture) {
    std::vector<float> left(kBlock), right(kBlock);
    std::vector<const quorl::timeline::AudioAsset*> assets;
    float gains[kTracks][2];
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        assets.push_back(fixture.store.find(20000 + t));
        gains[t][0] = static_cast<float>(trackGain(t) * std::min(1.0 - trackPan(t), 1.0));
        gains[t][1] = static_cast<float>(trackGain(t) * std::min(1.0 + trackPan(t), 1.0));
    }
    const auto began = std::chrono::steady_clock::now();
    for (std::uint64_t at = 0; at + kBlock <= fixture.frames; at += kBlock) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            const float* l = assets[t]->left.data() + at;
            const float* r = assets[t]->right.data() + at;
            for (std::uint32_t k = 0; k < kBlock; ++k) {
                left[k] += gains[t][0] * l[k];
                right[k] += gains[t][1] * r[k];
            }
        }
        benchmark::DoNotOptimize(left.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The memory floor: the fixture's bytes over the copy bandwidth, measured by copying 512 MB.
double memoryFloor(const Fixture& fixture) {
    constexpr std::size_t kBytes = 512u << 20;
    std::vector<char> from(kBytes, 1), to(kBytes, 0);
    std::memcpy(to.data(), from.data(), kBytes);  // pages in
    const auto began = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double bandwidth = 2.0 * kBytes / took;  // read and written
    return static_cast<double>(fixture.frames) * kTracks * 2 * sizeof(float) / bandwidth;
}

// What sharing a block costs apart from the tracks' own work, on four threads back to back as
// in an export: the hand-off and join of a run whose parts do nothing; and a block of the 64
// tracks written and added into a 512-frame mix in track order, four ways: by one thread
// adding each track as it is written; by four threads each writing 16 tracks and adding
// them in turn; by four threads each adding its own tracks a 128-frame chunk at a time, once
// the thread before it has added its own into that chunk (the engine's way: only the mix
// moves between caches); and by four threads writing them, then after a join each adding
// every track into its own range of frames, so that three quarters of the tracks move
// between caches.
class HandOff {
public:
    enum class Way { OneThread, InTurn, Chunks, FrameRanges };
    static constexpr std::uint32_t kChunks = 4;
    static constexpr std::uint32_t kThreads = 4;
    static constexpr int kRuns = 20000;

    HandOff() : workers_(kThreads - 1, kBlock, 48000.0, 0), tracks_(2 * kTracks * kBlock) {
        workers_.setDeadline(false);
    }

    // The median of a run of four empty parts, in ns.
    double forkJoinNs() {
        return medianNs([this] { workers_.runParts(kThreads, &nothing, this); });
    }

    // The median block, in ns.
    double blockNs(Way way) {
        return medianNs([this, way] {
            ++round_;
            if (way == Way::OneThread) {
                std::fill_n(left_.data(), kBlock, 0.0f);
                std::fill_n(right_.data(), kBlock, 0.0f);
                for (std::uint32_t t = 0; t < kTracks; ++t) {
                    write(t);
                    add(t, 0, kBlock);
                }
            } else if (way == Way::InTurn) {
                std::fill_n(left_.data(), kBlock, 0.0f);
                std::fill_n(right_.data(), kBlock, 0.0f);
                added_.store(0, std::memory_order_relaxed);
                workers_.runParts(kThreads, &writeAndAddInTurn, this);
            } else if (way == Way::Chunks) {
                std::fill_n(left_.data(), kBlock, 0.0f);
                std::fill_n(right_.data(), kBlock, 0.0f);
                for (auto& chunks : chunksAdded_) chunks.value.store(0, std::memory_order_relaxed);
                workers_.runParts(kThreads, &writeAndAddInChunks, this);
            } else {
                workers_.runParts(kThreads, &writePart, this);
                workers_.runParts(kThreads, &addRange, this);
            }
            benchmark::DoNotOptimize(left_.data());
        });
    }

private:
    template <typename F>
    static double medianNs(F&& f) {
        std::vector<double> times;
        times.reserve(kRuns);
        for (int i = 0; i < kRuns; ++i) {
            const auto began = std::chrono::steady_clock::now();
            f();
            times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
    float* track(std::uint32_t t, std::uint32_t channel) { return tracks_.data() + (2 * t + channel) * kBlock; }
    static std::uint32_t first(std::uint32_t part) { return part * kTracks / kThreads; }

    void write(std::uint32_t t) {
        const float value = static_cast<float>((round_ + t) % 7) * 0.01f;
        std::fill_n(track(t, 0), kBlock, value);
        std::fill_n(track(t, 1), kBlock, -value);
    }
    static void addInto(float* __restrict out, const float* __restrict in, std::uint32_t n) {
        for (std::uint32_t k = 0; k < n; ++k) out[k] += in[k];
    }
    void add(std::uint32_t t, std::uint32_t from, std::uint32_t m) {
        addInto(left_.data() + from, track(t, 0) + from, m);
        addInto(right_.data() + from, track(t, 1) + from, m);
    }

    static void nothing(void*, std::uint32_t, std::uint32_t) noexcept {}
    static void writePart(void* context, std::uint32_t part, std::uint32_t) noexcept {
        auto* self = static_cast<HandOff*>(context);
        for (std::uint32_t t = first(part); t < first(part + 1); ++t) self->write(t);
    }
    static void writeAndAddInTurn(void* context, std::uint32_t part, std::uint32_t) noexcept {
        auto* self = static_cast<HandOff*>(context);
        writePart(context, part, 0);
        while (self->added_.load(std::memory_order_acquire) != part) quorl::engine::RenderWorkers::relax();
        for (std::uint32_t t = first(part); t < first(part + 1); ++t) self->add(t, 0, kBlock);
        self->added_.store(part + 1, std::memory_order_release);
    }
    static void writeAndAddInChunks(void* context, std::uint32_t part, std::uint32_t) noexcept {
        auto* self = static_cast<HandOff*>(context);
        writePart(context, part, 0);
        constexpr std::uint32_t m = kBlock / kChunks;
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            if (part > 0)
                while (self->chunksAdded_[part - 1].value.load(std::memory_order_acquire) <= c)
                    quorl::engine::RenderWorkers::relax();
            for (std::uint32_t t = first(part); t < first(part + 1); ++t) self->add(t, c * m, m);
            self->chunksAdded_[part].value.store(c + 1, std::memory_order_release);
        }
    }
    static void addRange(void* context, std::uint32_t range, std::uint32_t) noexcept {
        auto* self = static_cast<HandOff*>(context);
        const std::uint32_t from = range * kBlock / kThreads;
        const std::uint32_t m = (range + 1) * kBlock / kThreads - from;
        std::fill_n(self->left_.data() + from, m, 0.0f);
        std::fill_n(self->right_.data() + from, m, 0.0f);
        for (std::uint32_t t = 0; t < kTracks; ++t) self->add(t, from, m);
    }

    quorl::engine::RenderWorkers workers_;
    std::vector<float> tracks_;
    std::vector<float> left_ = std::vector<float>(kBlock);
    std::vector<float> right_ = std::vector<float>(kBlock);
    std::atomic<std::uint32_t> added_{0};
    struct alignas(64) Counter {
        std::atomic<std::uint32_t> value{0};
    };
    std::array<Counter, kThreads> chunksAdded_{};
    std::uint64_t round_ = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Whether a render sounds and holds the samples of its reference; if not, the benchmark is
// skipped with the problem.
bool soundHolds(benchmark::State& state, const std::string& what, const quorl::bench::RenderedSound& pass,
                const quorl::bench::RenderedSound& reference) {
    const std::string problem = quorl::bench::soundProblem(what, pass, reference);
    if (!problem.empty()) state.SkipWithError(problem.c_str());
    return problem.empty();
}

// Every timed render is checked after it, untimed: it must sound and hold the samples of the
// warm-up render of the same engine (the loaded project: of its warm-up with as many threads).
void BM_OfflineRenderDistinct64(benchmark::State& state) {
    const Fixture fixture;
    Engine one(fixture, 1);
    Engine automatic(fixture, 0);
    Engine two(fixture, 2);
    Engine four(fixture, 4);
    LoadedProject loaded(fixture);
    if (!loaded.problem.empty()) {
        state.SkipWithError(loaded.problem.c_str());
        return;
    }
    const double song = static_cast<double>(fixture.frames) / 48000.0;
    const double loadBefore = oneMinuteLoad();
    one.render();  // warm-up: threads, pages; and the references
    automatic.render();
    two.render();
    four.render();
    const auto oneReference = one.sound(), autoReference = automatic.sound(), twoReference = two.sound(),
               fourReference = four.sound();
    loaded.setThreads(1);
    loaded.render();
    const auto loadedOneReference = loaded.sound();
    const std::uint32_t loadedAutoThreads = loaded.setThreads(0);
    loaded.render();
    const auto loadedAutoReference = loaded.sound();
    loaded.setThreads(4);
    loaded.render();
    const auto loadedFourReference = loaded.sound();
    if (!loaded.problem.empty()) {
        state.SkipWithError(loaded.problem.c_str());
        return;
    }
    // The references' hashes, so that a change to the render can be shown to leave every sample.
    std::printf("  output hashes: one thread %016llx, two %016llx, four %016llx, automatic %016llx; loaded one thread"
                " %016llx, four %016llx, automatic %016llx\n",
                static_cast<unsigned long long>(oneReference.hash), static_cast<unsigned long long>(twoReference.hash),
                static_cast<unsigned long long>(fourReference.hash), static_cast<unsigned long long>(autoReference.hash),
                static_cast<unsigned long long>(loadedOneReference.hash),
                static_cast<unsigned long long>(loadedFourReference.hash),
                static_cast<unsigned long long>(loadedAutoReference.hash));
    auto proven = [&state](const std::string& what, const quorl::bench::RenderedSound& pass,
                           const quorl::bench::RenderedSound& reference) {
        return soundHolds(state, what, pass, reference);
    };
    std::vector<double> ones, autos, twos, fours, plains, floors, overPlain, autoOverOne, twoOverOne, fourOverOne;
    std::vector<double> loadedOnes, loadedAutos, loadedOneOverBare, loadedAutoOverBare, loaded512s, loaded4096s;
    std::vector<double> loadedFours, loadedFourOverOne, loadedAutoOverOne, loadedFour512s, loadedFour512OverBare;
    std::vector<double> loaded512OverBare, loaded512OverPlain, bare1024s, bareAuto1024s;
    std::vector<double> forkJoins, oneMixes, inTurnMixes, chunkMixes, rangeMixes;
    HandOff handOff;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < rounds(); ++round) {
            const double a = one.render();
            if (!proven("The one-thread engine", one.sound(), oneReference)) return;
            const double b = automatic.render();
            if (!proven("The engine on automatic threads", automatic.sound(), autoReference)) return;
            // In the loaded project's export blocks too, for the rows that set them side by side.
            const double a1024 = one.render(1024);
            if (!proven("The one-thread engine in 1024-frame blocks", one.sound(), oneReference)) return;
            const double b1024 = automatic.render(1024);
            if (!proven("The engine on automatic threads in 1024-frame blocks", automatic.sound(), autoReference))
                return;
            const double w = two.render();
            if (!proven("The two-thread engine", two.sound(), twoReference)) return;
            const double f = four.render();
            if (!proven("The four-thread engine", four.sound(), fourReference)) return;
            loaded.setThreads(1);
            const double p1 = loaded.render();
            if (!proven("The loaded project's one-thread engine", loaded.sound(), loadedOneReference)) return;
            const double p512 = loaded.render(512);
            if (!proven("The loaded project's one-thread engine in 512-frame blocks", loaded.sound(),
                        loadedOneReference))
                return;
            const double p4096 = loaded.render(4096);
            if (!proven("The loaded project's one-thread engine in 4096-frame blocks", loaded.sound(),
                        loadedOneReference))
                return;
            loaded.setThreads(0);
            const double p0 = loaded.render();
            if (!proven("The loaded project's engine on automatic threads", loaded.sound(), loadedAutoReference))
                return;
            loaded.setThreads(4);
            const double p4 = loaded.render();
            if (!proven("The loaded project's four-thread engine", loaded.sound(), loadedFourReference)) return;
            const double p4512 = loaded.render(512);
            if (!proven("The loaded project's four-thread engine in 512-frame blocks", loaded.sound(),
                        loadedFourReference))
                return;
            if (!loaded.problem.empty()) {
                state.SkipWithError(loaded.problem.c_str());
                return;
            }
            const double c = plainLoop(fixture);
            const double d = memoryFloor(fixture);
            loadedOnes.push_back(p1);
            loaded512s.push_back(p512);
            loaded4096s.push_back(p4096);
            loadedAutos.push_back(p0);
            loadedFours.push_back(p4);
            loadedFour512s.push_back(p4512);
            loadedFour512OverBare.push_back(p4512 / f);
            loaded512OverBare.push_back(p512 / a);
            loaded512OverPlain.push_back(p512 / c);
            loadedAutoOverOne.push_back(p1 / p0);
            loadedFourOverOne.push_back(p1 / p4);
            loadedOneOverBare.push_back(p1 / a1024);
            loadedAutoOverBare.push_back(p0 / b1024);
            bare1024s.push_back(a1024);
            bareAuto1024s.push_back(b1024);
            total += p1 + p0 + p4 + p4512 + p512 + p4096;
            ones.push_back(a);
            autos.push_back(b);
            twos.push_back(w);
            fours.push_back(f);
            plains.push_back(c);
            floors.push_back(d);
            overPlain.push_back(a / c);
            autoOverOne.push_back(a / b);
            twoOverOne.push_back(a / w);
            fourOverOne.push_back(a / f);
            forkJoins.push_back(handOff.forkJoinNs());
            oneMixes.push_back(handOff.blockNs(HandOff::Way::OneThread));
            inTurnMixes.push_back(handOff.blockNs(HandOff::Way::InTurn));
            chunkMixes.push_back(handOff.blockNs(HandOff::Way::Chunks));
            rangeMixes.push_back(handOff.blockNs(HandOff::Way::FrameRanges));
            total += a + b + w + f + c + d + a1024 + b1024;
        }
        state.SetIterationTime(total);
    }
    state.counters["one_thread_x_realtime"] = song / median(ones);
    state.counters["auto_x_realtime"] = song / median(autos);
    state.counters["plain_loop_x_realtime"] = song / median(plains);
    state.counters["memory_floor_x_realtime"] = song / median(floors);
    state.counters["one_thread_x_plain_loop"] = median(overPlain);
    state.counters["auto_speedup"] = median(autoOverOne);
    state.counters["auto_threads"] = static_cast<double>(automatic.engine->renderThreads());
    state.counters["two_x_realtime"] = song / median(twos);
    state.counters["two_speedup"] = median(twoOverOne);
    state.counters["four_x_realtime"] = song / median(fours);
    state.counters["four_speedup"] = median(fourOverOne);
    const double blocks = std::ceil(static_cast<double>(fixture.frames) / kBlock);
    const double oneBlockNs = 1e9 * median(ones) / blocks;
    state.counters["fork_join_us"] = median(forkJoins) / 1000.0;
    state.counters["fork_join_of_one_thread_block_pct"] = 100.0 * median(forkJoins) / oneBlockNs;
    state.counters["mix_one_thread_us"] = median(oneMixes) / 1000.0;
    state.counters["mix_in_turn_x_one_thread"] = median(inTurnMixes) / median(oneMixes);
    state.counters["mix_chunks_in_turn_x_one_thread"] = median(chunkMixes) / median(oneMixes);
    state.counters["mix_frame_ranges_x_one_thread"] = median(rangeMixes) / median(oneMixes);
    state.counters["loaded_one_thread_x_realtime"] = song / median(loadedOnes);
    state.counters["loaded_auto_x_realtime"] = song / median(loadedAutos);
    state.counters["loaded_auto_speedup"] = median(loadedAutoOverOne);
    state.counters["loaded_four_x_realtime"] = song / median(loadedFours);
    state.counters["loaded_four_speedup"] = median(loadedFourOverOne);
    state.counters["loaded_one_thread_512_x_realtime"] = song / median(loaded512s);
    state.counters["loaded_one_thread_4096_x_realtime"] = song / median(loaded4096s);
    state.counters["loaded_one_thread_time_x_bare"] = median(loadedOneOverBare);
    state.counters["loaded_auto_time_x_bare"] = median(loadedAutoOverBare);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = oneMinuteLoad();
    std::printf("64 distinct tracks, %.0f s, 512-frame blocks (medians of %d rounds in turns; machine load %.2f before,"
                " %.2f after):\n"
                "  one thread %.1fx real time (target 150x), automatic threads (%u) %.1fx (%.2f times one thread;"
                " target at least 1)\n"
                "  two threads %.1fx (%.2f times one thread); four threads %.1fx (%.2f times one thread; target at"
                " least 1.5 on idle cores)\n"
                "  plain summing loop %.1fx (one thread takes %.2f times it); memory floor %.1fx\n"
                "  hand-off and join of four threads %.2f us a run (%.1f%% of a one-thread block of %.1f us)\n"
                "  64 tracks written and mixed: one thread %.2f us; four threads adding their own in turn %.2f times"
                " that, chunk by chunk in turn %.2f times, by frame ranges after a join %.2f times\n"
                "  the same tracks through a loaded project's engine (the export's render, 1024-frame blocks): one"
                " thread %.1fx real time beside the bare engine's %.1fx in the same blocks (its time %.2f times the"
                " bare engine's), automatic threads (%u) %.1fx beside %.1fx (%.2f times)\n",
                song, rounds(), loadBefore, oneMinuteLoad(), song / median(ones), automatic.engine->renderThreads(),
                song / median(autos), median(autoOverOne), song / median(twos), median(twoOverOne), song / median(fours),
                median(fourOverOne), song / median(plains),
                median(overPlain), song / median(floors), median(forkJoins) / 1000.0,
                100.0 * median(forkJoins) / oneBlockNs, oneBlockNs / 1000.0, median(oneMixes) / 1000.0,
                median(inTurnMixes) / median(oneMixes), median(chunkMixes) / median(oneMixes),
                median(rangeMixes) / median(oneMixes),
                song / median(loadedOnes), song / median(bare1024s), median(loadedOneOverBare), loadedAutoThreads,
                song / median(loadedAutos), song / median(bareAuto1024s), median(loadedAutoOverBare));
    auto range = [](std::vector<double> v, double scale) {
        std::sort(v.begin(), v.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.1f to %.1f", scale / v.back(), scale / v.front());
        return std::string(text);
    };
    std::printf("  the loaded project's engine on four threads %.1fx real time (%.2f times its one thread; target at"
                " least 1.5 on idle cores), on automatic threads %.2f times its one thread (target at least 1)\n",
                song / median(loadedFours), median(loadedFourOverOne), median(loadedAutoOverOne));
    std::printf("  the loaded project's one-thread engine in 512-frame blocks %.1fx real time (target 150x), in"
                " 4096-frame blocks %.1fx (target 200x)\n",
                song / median(loaded512s), song / median(loaded4096s));
    std::printf("  ranges over the rounds (x real time): bare one thread %s, automatic %s; loaded one thread %s,"
                " automatic %s, four threads %s, 512-frame blocks %s, 4096-frame blocks %s\n",
                range(ones, song).c_str(), range(autos, song).c_str(), range(loadedOnes, song).c_str(),
                range(loadedAutos, song).c_str(), range(loadedFours, song).c_str(), range(loaded512s, song).c_str(),
                range(loaded4096s, song).c_str());
    const std::string caseName = "OutputEngine/distinct64";
    quorl::bench::printFigure(caseName, {"one thread", song / median(ones), "x real time",
                                         "plain summing loop " + std::to_string(int(song / median(plains))) + "x",
                                         median(overPlain), 150, false, false});
    quorl::bench::printFigure(caseName, {"automatic threads", song / median(autos), "x real time",
                                         "one thread", 1.0 / median(autoOverOne), 1.0, true, true});
    quorl::bench::printFigure(caseName, {"four threads", song / median(fours), "x real time",
                                         "one thread", 1.0 / median(fourOverOne), 1.0 / 1.5, true, true});
    quorl::bench::printFigure(caseName, {"loaded project, one thread", song / median(loadedOnes), "x real time",
                                         "bare engine, one thread, 1024-frame blocks", median(loadedOneOverBare)});
    quorl::bench::printFigure(caseName, {"loaded project, one thread, 512-frame blocks", song / median(loaded512s),
                                         "x real time", "plain summing loop " + std::to_string(int(song / median(plains))) + "x",
                                         median(loaded512s) / median(plains), 150, false, false});
    // The loaded project's own work beside the same tracks' in the same blocks: at least 0.9 of
    // the plain loop's speed and 0.95 of the bare engine's on one thread, and on four threads at
    // most 1.05 times the bare engine's time.
    quorl::bench::printFigure(caseName, {"loaded project, one thread, 512-frame blocks", song / median(loaded512s),
                                         "x real time", "plain summing loop, time", median(loaded512OverPlain),
                                         1.0 / 0.9});
    quorl::bench::printFigure(caseName, {"loaded project, one thread, 512-frame blocks", song / median(loaded512s),
                                         "x real time", "bare engine, one thread, time", median(loaded512OverBare),
                                         1.0 / 0.95});
    quorl::bench::printFigure(caseName, {"loaded project, four threads, 512-frame blocks",
                                         song / median(loadedFour512s), "x real time",
                                         "bare engine, four threads, time", median(loadedFour512OverBare), 1.05});
    quorl::bench::printFigure(caseName, {"loaded project, one thread, 4096-frame blocks", song / median(loaded4096s),
                                         "x real time", "", 0, 200, false, false});
    quorl::bench::printFigure(caseName, {"loaded project, automatic threads", song / median(loadedAutos),
                                         "x real time", "bare engine, automatic threads, 1024-frame blocks",
                                         median(loadedAutoOverBare)});
    quorl::bench::printFigure(caseName, {"loaded project, automatic threads, own one thread",
                                         song / median(loadedAutos), "x real time", "loaded project, one thread",
                                         1.0 / median(loadedAutoOverOne), 1.0, true, true});
    quorl::bench::printFigure(caseName, {"loaded project, four threads", song / median(loadedFours), "x real time",
                                         "loaded project, one thread", 1.0 / median(loadedFourOverOne), 1.0 / 1.5,
                                         true, true});
}
BENCHMARK(BM_OfflineRenderDistinct64)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same 64 distinct tracks on a busy machine: while threads of another kind spin on half
// the cores (at least one), the bare engine renders the song offline on one thread, on four
// threads and on automatic threads (its pool built once the cores are busy), in turns for the
// rounds of the render above. Targets: four threads and automatic never slower than one
// thread in the same round (time at most 1 times it). Every render must sound and equal the
// same engine's render made before the cores got busy.
void BM_OfflineRenderDistinct64BusyMachine(benchmark::State& state) {
    const Fixture fixture;
    // One thread, four and automatic, rendered in this order in every round.
    Engine one(fixture, 1), four(fixture, 4), automatic(fixture, 0);
    Engine* const engines[] = {&one, &four, &automatic};
    const char* const names[] = {"The one-thread engine on busy cores", "The four-thread engine on busy cores",
                                 "The engine on automatic threads on busy cores"};
    std::vector<quorl::bench::RenderedSound> references;
    for (Engine* engine : engines) {
        engine->render();
        references.push_back(engine->sound());
    }
    const double song = static_cast<double>(fixture.frames) / 48000.0;
    const double loadBefore = oneMinuteLoad();
    std::vector<double> seconds[3], fourOverOne, autoOverOne;
    {
        const BusyCores busy(std::max(1u, std::thread::hardware_concurrency() / 2));
        automatic.engine->setRenderThreads(0);  // the pool is built again at the next render
        automatic.render();
        if (!soundHolds(state, names[2], automatic.sound(), references[2])) return;
        for (auto _ : state) {
            double total = 0.0;
            for (int round = 0; round < rounds(); ++round) {
                for (std::size_t e = 0; e < 3; ++e) {
                    seconds[e].push_back(engines[e]->render());
                    if (!soundHolds(state, names[e], engines[e]->sound(), references[e])) return;
                    total += seconds[e].back();
                }
                fourOverOne.push_back(seconds[1].back() / seconds[0].back());
                autoOverOne.push_back(seconds[2].back() / seconds[0].back());
            }
            state.SetIterationTime(total);
        }
        std::printf("64 distinct tracks, %.0f s, 512-frame blocks, %u of %u cores busy (medians of %d rounds in turns;"
                    " machine load %.2f before, %.2f after):\n"
                    "  one thread %.1fx real time; four threads %.1fx (time %.3f times one thread's); automatic"
                    " threads (%u) %.1fx (time %.3f times one thread's); targets at most 1\n",
                    song, busy.count(), std::thread::hardware_concurrency(), rounds(), loadBefore, oneMinuteLoad(),
                    song / median(seconds[0]), song / median(seconds[1]), median(fourOverOne),
                    automatic.engine->renderThreads(), song / median(seconds[2]), median(autoOverOne));
    }
    state.counters["busy_one_thread_x_realtime"] = song / median(seconds[0]);
    state.counters["busy_four_time_x_one_thread"] = median(fourOverOne);
    state.counters["busy_auto_time_x_one_thread"] = median(autoOverOne);
    const std::string caseName = "OutputEngine/distinct64_busy_machine";
    quorl::bench::printFigure(caseName, {"four threads, half the cores busy", song / median(seconds[1]), "x real time",
                                         "one thread, time", median(fourOverOne), 1.0});
    quorl::bench::printFigure(caseName, {"automatic threads, half the cores busy", song / median(seconds[2]),
                                         "x real time", "one thread, time", median(autoOverOne), 1.0});
}
BENCHMARK(BM_OfflineRenderDistinct64BusyMachine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace distinct

} // namespace

BENCHMARK_MAIN();
