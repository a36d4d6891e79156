// An offline mix of 64 stereo tracks with gain and pan, end to end (decode the files, render,
// write a WAV), beside `sox -M … remix` and ecasound with 64 chains on the same generated
// files when those programs are installed, in three rounds in turns with the same mix as a
// process of its own (this program started again to mix the files once, so starting up counts
// on both sides as it does for the peers); medians. And the load of the 64 files (parallel decoding)
// beside decoding them one after another. Tracks are 10 s long by default; with
// QUORL_BENCH_FULL=1 they are 3 minutes, as a long project would be. The files are written
// into a private temporary folder when the program starts and removed at exit.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/RenderedSound.h"
#include "bench/ScratchFolderMain.h"

#include <chrono>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "core/audio/AudioRuntime.h"
#include "core/audio/Metronome.h"
#include "core/edit/WavWriter.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/media/DecodeMedia.h"
#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"
#include "core/transport/TransportRuntime.h"
#include "tests/core/media/MediaTool.h"
#include "tests/support/RenderPlanFeed.h"
#include "tests/support/ScriptedAudioDevice.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTracks = 64;
constexpr std::uint32_t kBlock = 4096;
double seconds = 10.0;
fs::path folder;
std::vector<fs::path> files;

using quorl::testing::haveTool;
using quorl::testing::runTool;

double pan(std::uint32_t t) { return (static_cast<double>(t) - 32.0) / 32.0; }
double gainOf(std::uint32_t t, int side) {
    const double g = std::pow(10.0, -12.0 / 20.0);
    return g * std::min(side == 0 ? 1.0 - pan(t) : 1.0 + pan(t), 1.0);
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine as the studio runs it offline: decoded assets, one clip per track, the mixer.
struct Mix {
    quorl::timeline::AssetStore store;
    std::unique_ptr<quorl::timeline::Renderer> renderer = std::make_unique<quorl::timeline::Renderer>(store);
    std::unique_ptr<quorl::audio::AudioRuntime> runtime = std::make_unique<quorl::audio::AudioRuntime>();
    std::unique_ptr<quorl::engine::PreviewSlotsAndTargets> bridge =
        std::make_unique<quorl::engine::PreviewSlotsAndTargets>();
    std::unique_ptr<quorl::transport::TransportRuntime> transport = std::make_unique<quorl::transport::TransportRuntime>();
    std::unique_ptr<quorl::audio::Metronome> metronome = std::make_unique<quorl::audio::Metronome>();
    std::unique_ptr<quorl::engine::OutputEngine> engine;
    std::unique_ptr<quorl::test::RenderPlanFeed> feed;
};

std::vector<std::string> soxArguments() {
    std::vector<std::string> args = {"sox", "-M"};
    for (const fs::path& f : files) args.push_back(f.string());
    args.push_back((folder / "sox-mix.wav").string());
    args.push_back("remix");
    for (int side = 0; side < 2; ++side) {
        std::string channelGains;
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            if (!channelGains.empty()) channelGains += ',';
            channelGains += std::to_string(2 * t + 1 + side) + "v" + std::to_string(gainOf(t, side));
        }
        args.push_back(channelGains);
    }
    return args;
}

std::vector<std::string> ecasoundArguments() {
    std::vector<std::string> args = {"ecasound", "-q", "-z:mixmode,sum", "-f:16,2,48000"};
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        args.push_back("-a:" + std::to_string(t + 1));
        args.push_back("-i:" + files[t].string());
        args.push_back("-ea:" + std::to_string(100.0 * std::pow(10.0, -12.0 / 20.0)));
        args.push_back("-epp:" + std::to_string(50.0 + 50.0 * pan(t)));
    }
    args.push_back("-a:all");
    args.push_back("-o:" + (folder / "ecasound-mix.wav").string());
    return args;
}

struct Pass {
    double decode = 0, render = 0, write = 0, total = 0;
    quorl::bench::RenderedSound sound;
    std::string problem;  // empty when the pass mixed and wrote the files
};

// Decode (the project load's parallel decoding), render in 4096-frame blocks on `threads`
// render threads (1, or 0 = automatic), write a 16-bit stereo WAV to `output`.
Pass mixOnce(std::uint32_t threads, const fs::path& output) {
    Pass pass;
    const auto start = std::chrono::steady_clock::now();
    Mix mix;
    std::vector<quorl::media::MediaDecode> decoded = quorl::media::decodeMediaFiles(files);
    std::uint64_t frames = 0;
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        if (!decoded[t].wav) {
            pass.problem = decoded[t].error;
            return pass;
        }
        quorl::timeline::AudioAsset asset;
        asset.number = t + 1;
        asset.sampleRate = 48000.0;
        asset.left = std::move(decoded[t].wav->left);
        asset.right = std::move(decoded[t].wav->right);
        frames = std::max<std::uint64_t>(frames, asset.left.size());
        mix.store.add(std::move(asset));
    }
    pass.decode = since(start);

    const auto renderStart = std::chrono::steady_clock::now();
    mix.engine = std::make_unique<quorl::engine::OutputEngine>(
        *mix.runtime, *mix.bridge, *mix.transport, *mix.renderer, *mix.metronome,
        std::make_unique<quorl::platform::ScriptedAudioDevice>(),
        quorl::engine::OutputEngine::Options{std::chrono::milliseconds(0)});
    mix.engine->setRenderThreads(threads);
    quorl::audio::AudioGraphSnapshot graph;
    graph.revision = 1;
    graph.trackCount = kTracks;
    auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
    std::uint32_t keys[kTracks];
    for (std::uint32_t t = 0; t < kTracks; ++t) {
        graph.tracks[t].target = t + 1;
        graph.tracks[t].gainDb = -12.0;
        graph.tracks[t].pan = pan(t);
        keys[t] = t + 1;
        auto& clip = plan->clips[plan->count++];
        clip.trackKey = t + 1;
        clip.asset = t + 1;
        clip.length = frames;
    }
    quorl::timeline::resolvePlan(*plan, mix.store, keys);
    plan->generation = 1;
    mix.feed = std::make_unique<quorl::test::RenderPlanFeed>(*mix.engine);
    mix.feed->graph(graph);
    mix.feed->timeline(*plan);
    mix.transport->tryPlay();
    quorl::edit::Buffer out;
    out.left.resize(frames + kBlock);
    out.right.resize(frames + kBlock);
    quorl::audio::MeterSnapshot meter;
    mix.engine->beginOffline();
    for (std::uint64_t done = 0; done < frames; done += kBlock) {
        mix.engine->renderOffline(kBlock, out.left.data() + done, out.right.data() + done, static_cast<double>(done));
        while (mix.runtime->tryPopMeter(meter)) {
        }
    }
    mix.engine->endOffline();
    out.left.resize(frames);
    out.right.resize(frames);
    pass.render = since(renderStart);

    const auto writeStart = std::chrono::steady_clock::now();
    if (!quorl::edit::writeWav(output, out, 48000.0, pass.problem)) return pass;
    pass.problem.clear();
    pass.write = since(writeStart);
    pass.total = since(start);
    pass.sound = quorl::bench::soundOf(out.left.data(), out.right.data(), frames);
    return pass;
}

// The files a run wrote into `scratch`, as the process of its own finds them.
void findFiles(const fs::path& scratch) {
    for (std::uint32_t t = 0; t < kTracks; ++t) files.push_back(scratch / ("track-" + std::to_string(t) + ".wav"));
}

// The mix in the process, as a process, and the two peers, in turns. Argument: render threads
// (1, or 0 = automatic). Every pass of ours must sound and hold the first pass's samples
// (checked after its timing).
void BM_Mix64Tracks(benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--mix-once",
                                                 std::to_string(threads), folder.string()};
    const std::vector<std::string> sox = soxArguments(), eca = ecasoundArguments();
    const bool haveSox = haveTool("sox"), haveEca = haveTool("ecasound");
    std::vector<double> ours, process, soxes, ecas;
    bool processFailed = false, soxFailed = !haveSox, ecaFailed = !haveEca;
    Pass last;
    std::optional<quorl::bench::RenderedSound> first;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            last = mixOnce(threads, folder / "quorl-mix.wav");
            if (last.problem.empty()) {
                if (!first) first = last.sound;
                last.problem = quorl::bench::soundProblem("The mix", last.sound, *first);
            }
            if (!last.problem.empty()) {
                state.SkipWithError(last.problem.c_str());
                return;
            }
            ours.push_back(last.total);
            total += last.total;
            for (auto [args, into, failed] : {std::tuple{&ownProcess, &process, &processFailed},
                                              std::tuple{&sox, &soxes, &soxFailed}, std::tuple{&eca, &ecas, &ecaFailed}})
                quorl::bench::timedTurn(*failed, *into, total, [&] { return runTool(*args); });
        }
        state.SetIterationTime(total);
    }
    const auto speed = [](const std::vector<double>& v) { return seconds / quorl::bench::percentile(v, 0.5); };
    state.counters["decode_s"] = last.decode;
    state.counters["render_s"] = last.render;
    state.counters["write_s"] = last.write;
    state.counters["x_realtime"] = speed(ours);
    state.counters["render_threads"] = static_cast<double>(threads);
    const std::string caseName = std::string("Mix/64_tracks/") + (threads == 1 ? "one_thread" : "auto");
    quorl::bench::printFigure(caseName, {"ours in the process", speed(ours), "x real time", ""});
    if (processFailed) {
        std::printf("%s: ours as a process failed: no ratio\n", caseName.c_str());
        return;
    }
    for (const auto& [name, times, failed, have] :
         {std::tuple{"sox -M ... remix", &soxes, soxFailed, haveSox}, std::tuple{"ecasound", &ecas, ecaFailed, haveEca}}) {
        if (failed) {
            std::printf("%s: %s %s: no ratio\n", caseName.c_str(), name, have ? "failed" : "is not installed");
            continue;
        }
        quorl::bench::printFigure(caseName, {"ours as a process", speed(process), "x real time",
                                             std::string(name) + " " + std::to_string(int(speed(*times))) + "x",
                                             speed(*times) / speed(process)});
    }
}

double loadOneThreadSeconds = 0.0;

void BM_Load64FilesOneAfterAnother(benchmark::State& state) {
    double elapsed = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        for (const fs::path& f : files) benchmark::DoNotOptimize(quorl::media::decodeMedia(f, error));
        elapsed = since(start);
    }
    loadOneThreadSeconds = elapsed;
    state.counters["x_realtime"] = seconds * kTracks / elapsed;
}

void BM_Load64FilesParallel(benchmark::State& state) {
    double elapsed = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(quorl::media::decodeMediaFiles(files));
        elapsed = since(start);
    }
    state.counters["x_realtime"] = seconds * kTracks / elapsed;
    state.counters["threads"] = quorl::media::decodeConcurrency();
    if (loadOneThreadSeconds > 0.0) state.counters["x_one_thread_speed"] = loadOneThreadSeconds / elapsed;
}

} // namespace

// Registered in this order so each figure can name the one before it.
BENCHMARK(BM_Mix64Tracks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Load64FilesOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Load64FilesParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    // One mix and out: the process a round times beside the peers'.
    if (argc == 4 && std::string(argv[1]) == "--mix-once") {
        findFiles(argv[3]);
        return mixOnce(static_cast<std::uint32_t>(std::atoi(argv[2])), fs::path(argv[3]) / "process-mix.wav")
                       .problem.empty() ? 0 : 1;
    }
    if (const char* full = std::getenv("QUORL_BENCH_FULL"); full != nullptr && std::string(full) == "1") seconds = 180.0;
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        folder = scratch;
        bool ready = haveTool("ffmpeg");
        for (std::uint32_t t = 0; t < kTracks && ready; ++t) {
            const fs::path file = folder / ("track-" + std::to_string(t) + ".wav");  // as findFiles names them
            const std::string d = std::to_string(seconds);
            ready = runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "sine=frequency=" + std::to_string(110 + 7 * t) + ":sample_rate=48000:duration=" + d, "-f",
                             "lavfi", "-i",
                             "sine=frequency=" + std::to_string(165 + 5 * t) + ":sample_rate=48000:duration=" + d,
                             "-filter_complex", "amerge=inputs=2", "-c:a", "pcm_s16le", file.string()});
            files.push_back(file);
        }
        if (!ready) std::fprintf(stderr, "the ffmpeg tool could not write the benchmark files; nothing measured\n");
        return ready;
    });
}
