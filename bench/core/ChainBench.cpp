// One 128-frame block of the output engine's insert chains: 8, 32 and 64 tracks, each with
// two effects (a one-pole filter and a gain with a soft clip) and a send to the last track
// (a bus), with 0, 3 and 8 extra render threads; the median, 99th percentile and maximum of
// the block as a share of its own duration (2.67 ms; target: 64 tracks at most 15% of one
// core).
//
// The take writer draining 16 stereo takes at once (what 16 routed takes recording together
// ask of the disk), beside a plain sequential write of the same bytes to the same folder.
//
// Each take is 10 s of stereo at 48000 Hz pushed in blocks of 128 frames, the 16 takes in
// turn as one render thread pushes them; the time runs from the first start to the last
// finish, so it holds the file creation, the 24-bit conversion, the header kept current
// after every chunk and the joins. The plain write makes 16 files and writes the same number
// of bytes to each in chunks of the writer's size with write(2), nothing else. Push cost per
// block is measured on its own (one take, the writer draining behind it). The files go into a
// private temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include "bench/RenderedSound.h"

#include "bench/ScratchFolderMain.h"

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/engine/InsertPlan.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/instrument/PluginProcessor.h"
#include "core/media/TakeWriter.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quorl::media::TakeWriter;

namespace {

// Two small effects, as cheap as a simple equaliser band and a saturating gain.
class OnePole : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        for (std::uint32_t k = 0; k < n; ++k) {
            zl_ += 0.2f * (l[k] - zl_);
            zr_ += 0.2f * (r[k] - zr_);
            l[k] = zl_;
            r[k] = zr_;
        }
    }

private:
    float zl_ = 0.0f, zr_ = 0.0f;
};

class SoftGain : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        for (std::uint32_t k = 0; k < n; ++k) {
            const float a = std::clamp(l[k] * 1.5f, -1.0f, 1.0f);
            const float b = std::clamp(r[k] * 1.5f, -1.0f, 1.0f);
            l[k] = a - a * a * a / 3.0f;
            r[k] = b - b * b * b / 3.0f;
        }
    }
};

struct ChainProject {
    quorl::timeline::AssetStore store;
    std::unique_ptr<quorl::timeline::Renderer> renderer = std::make_unique<quorl::timeline::Renderer>(store);
    quorl::audio::AudioRuntime runtime;
    quorl::engine::PreviewSlotsAndTargets bridge;
    quorl::transport::TransportRuntime transport;
    quorl::audio::Metronome metronome;
    std::vector<OnePole> filters;
    std::vector<SoftGain> gains;
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;

    ChainProject(std::uint32_t tracks, std::uint32_t threads) : filters(tracks), gains(tracks) {
        quorl::timeline::AudioAsset asset;
        asset.number = 1;
        asset.sampleRate = 48000.0;
        asset.left.resize(10 * 48000);
        asset.right.resize(10 * 48000);
        for (std::size_t i = 0; i < asset.left.size(); ++i) {
            asset.left[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
            asset.right[i] = static_cast<float>(0.5 * std::cos(0.013 * static_cast<double>(i)));
        }
        store.add(std::move(asset));
        engine = std::make_unique<quorl::engine::OutputEngine>(
            runtime, bridge, transport, *renderer, metronome,
            std::make_unique<quorl::platform::ScriptedAudioDevice>(),
            quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
        engine->setRenderThreads(threads + 1);
        feed = std::make_unique<quorl::test::RenderPlanFeed>(*engine);
        quorl::audio::AudioGraphSnapshot graph;
        graph.revision = 1;
        graph.trackCount = tracks;
        for (std::uint32_t t = 0; t < tracks; ++t) graph.tracks[t].target = t + 1;
        feed->graph(graph);
        auto clips = std::make_unique<quorl::timeline::PlaybackPlan>();
        auto insert = std::make_unique<quorl::engine::InsertPlan>();
        insert->generation = 1;
        const std::uint32_t bus = tracks;
        for (std::uint32_t t = 1; t <= tracks; ++t) {
            if (t != bus) {
                auto& clip = clips->clips[clips->count++];
                clip.trackKey = t;
                clip.asset = 1;
                clip.length = 10 * 48000;
                clip.loop = 1;
            }
            insert->inserts.push_back({t, &filters[t - 1]});
            insert->inserts.push_back({t, &gains[t - 1]});
            quorl::engine::InsertPlan::Node node;
            node.target = t;
            node.outputTarget = -1;
            insert->nodes.push_back(node);
            if (t != bus) insert->sends.push_back({t, t, bus, 0.3f, 0, 0});
        }
        clips->generation = 1;
        feed->timeline(*clips);
        feed->inserts(std::move(insert));
        transport.tryPlay();
    }
};

struct ChainFigure {
    std::uint32_t tracks, extra;
    double p50, p99, max;
};
std::vector<ChainFigure> chainFigures;

// The timed blocks must sound and equal the same blocks of a second project of the same chains,
// rendered after the timing.
void BM_ChainBlock(benchmark::State& state) {
    const auto tracks = static_cast<std::uint32_t>(state.range(0));
    const auto extra = static_cast<std::uint32_t>(state.range(1));
    ChainProject project(tracks, extra);
    std::vector<float> left(128), right(128);
    double sampleTime = 0.0;
    project.engine->beginOffline();
    for (int i = 0; i < 200; ++i, sampleTime += 128) project.engine->renderOffline(128, left.data(), right.data(), sampleTime);
    std::vector<double> times;
    quorl::bench::RenderedSound sound;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        project.engine->renderOffline(128, left.data(), right.data(), sampleTime);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        sampleTime += 128;
        times.push_back(seconds);
        state.SetIterationTime(seconds);
        sound.add(left.data(), 128);
        sound.add(right.data(), 128);
    }
    project.engine->endOffline();
    {
        ChainProject again(tracks, extra);
        quorl::bench::RenderedSound reference;
        again.engine->beginOffline();
        for (std::size_t i = 0; i < 200 + times.size(); ++i) {
            again.engine->renderOffline(128, left.data(), right.data(), 128.0 * static_cast<double>(i));
            if (i >= 200) {
                reference.add(left.data(), 128);
                reference.add(right.data(), 128);
            }
        }
        again.engine->endOffline();
        const std::string problem = quorl::bench::soundProblem("The chains", sound, reference);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    std::sort(times.begin(), times.end());
    const double block = 128.0 / 48000.0;
    auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))] / block; };
    chainFigures.push_back({tracks, extra, at(0.5), at(0.99), times.back() / block});
    state.counters["p50_share"] = at(0.5);
    state.counters["p99_share"] = at(0.99);
    state.counters["max_share"] = times.back() / block;
}
BENCHMARK(BM_ChainBlock)
    ->ArgsProduct({{8, 32, 64}, {0, 3, 8}})
    ->UseManualTime()
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);

constexpr int kTakes = 16;
constexpr std::uint32_t kBlockFrames = 128;
constexpr std::uint32_t kFrames = 10 * 48000;
constexpr std::uint64_t kTakeBytes = std::uint64_t{kFrames} * 2 * 3;  // 24-bit stereo samples
constexpr std::size_t kChunkBytes = std::size_t{TakeWriter::kScratchSamples} * 3;

fs::path folder;
std::vector<float> signalLeft, signalRight;
double takeSeconds = 0.0, plainSeconds = 0.0;
std::uint64_t droppedTotal = 0;

void makeSignal() {
    signalLeft.resize(kFrames);
    signalRight.resize(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / 48000.0;
        signalLeft[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 220.0 * t));
        signalRight[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 331.0 * t));
    }
}

void BM_TakeWriterDrains16Takes(benchmark::State& state) {
    std::vector<std::unique_ptr<TakeWriter>> writers;
    for (int i = 0; i < kTakes; ++i) writers.push_back(std::make_unique<TakeWriter>());
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        std::string error;
        for (int i = 0; i < kTakes; ++i) {
            if (!writers[i]->start(folder / ("take-" + std::to_string(i) + ".wav"), 48000.0, 2, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        for (std::uint32_t at = 0; at < kFrames; at += kBlockFrames) {
            for (auto& writer : writers) writer->push(signalLeft.data() + at, signalRight.data() + at, kBlockFrames);
        }
        droppedTotal = 0;
        for (auto& writer : writers) {
            writer->finish();
            droppedTotal += writer->droppedFrames();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    takeSeconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTakes * kTakeBytes));
    state.counters["dropped_frames"] = static_cast<double>(droppedTotal);
}
BENCHMARK(BM_TakeWriterDrains16Takes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainSequentialWrite16Files(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(kChunkBytes, 0x5a);
    double total = 0.0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < kTakes; ++i) {
            const fs::path file = folder / ("plain-" + std::to_string(i) + ".raw");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                state.SkipWithError("could not create the plain file");
                return;
            }
            for (std::uint64_t done = 0; done < kTakeBytes;) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, kTakeBytes - done));
                const ssize_t wrote = ::write(fd, chunk.data(), count);
                if (wrote <= 0) break;
                done += static_cast<std::uint64_t>(wrote);
            }
            ::close(fd);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    plainSeconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTakes * kTakeBytes));
}
BENCHMARK(BM_PlainSequentialWrite16Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// [audio-thread] cost of one push of 128 stereo frames, the writer draining behind it.
void BM_TakeWriterPush128(benchmark::State& state) {
    TakeWriter writer;
    std::string error;
    if (!writer.start(folder / "push.wav", 48000.0, 2, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint32_t at = 0;
    for (auto _ : state) {
        writer.push(signalLeft.data() + at, signalRight.data() + at, kBlockFrames);
        at = at + 2 * kBlockFrames > kFrames ? 0 : at + kBlockFrames;
    }
    writer.finish();
    state.counters["dropped_frames"] = static_cast<double>(writer.droppedFrames());
}
// 8000 blocks fill less than the ring (8192 blocks of 256 samples), so no push drops.
BENCHMARK(BM_TakeWriterPush128)->Iterations(8000)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(
        argc, argv,
        [](const fs::path& scratch) {
            folder = scratch;
            makeSignal();
            return true;
        },
        [] {
            for (const ChainFigure& f : chainFigures)
                std::printf("chains: %2u tracks, %u extra threads: p50 %.1f%%, p99 %.1f%%, max %.1f%% of the 2.67 ms block%s\n",
                            f.tracks, f.extra, 100.0 * f.p50, 100.0 * f.p99, 100.0 * f.max,
                            f.tracks == 64 ? " (target: p50 at most 15%)" : "");
            if (takeSeconds <= 0.0 || plainSeconds <= 0.0) return;
            const double megabytes = double(kTakes) * double(kTakeBytes) / 1e6;
            std::printf("16 stereo takes of 10 s (%.1f MB, mean of 5 runs): take writer %.1f MB/s (%.0f x real time, %llu frames "
                        "dropped), plain sequential write %.1f MB/s; take writer / plain = %.2f\n",
                        megabytes, megabytes / takeSeconds, 10.0 / takeSeconds,
                        static_cast<unsigned long long>(droppedTotal), megabytes / plainSeconds,
                        plainSeconds / takeSeconds);
        });
}
