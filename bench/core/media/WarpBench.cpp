// The warped-clip renders and the source calls of the engine interface:
// - a 60 s stereo clip warped to 75 s and transposed +3 semitones rendered through
//   WarpRenders, cold (rendered and stored in the disk cache) and again from the disk cache;
//   cold beside the rubberband program doing the same stretch and shift on the same input, in
//   three rounds in turns with the cold render as a process of its own (this program started
//   again to read the same file and render it once, so starting up and reading count on both
//   sides as they do for the peer); medians;
// - a spectrogram of 1024 columns by 256 rows over a 3-minute source (target: under 100 ms);
// - a gain edit of a 5-minute stereo source end to end (copy, edit, write, decode, commit),
//   beside writing and decoding the same file alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/ScratchFolderMain.h"
#include "core/adapters/RenderCache.h"
#include "core/adapters/WarpRenders.h"
#include "bench/RenderedSound.h"
#include "core/edit/WavWriter.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/media/DecodeAudioFile.h"
#include "core/media/DecodeMedia.h"
#include "core/platform/NullAudioDevice.h"
#include "tests/core/stretch/Signals.h"

namespace fs = std::filesystem;
using namespace quorl;

namespace {

constexpr double kRate = 48000.0;
constexpr double kStretch = 1.25;
constexpr double kSemitones = 3.0;
fs::path scratch;
fs::path inputWav;
timeline::AudioAsset sixty;

timeline::AudioAsset stereoMusic(double seconds) {
    timeline::AudioAsset asset;
    asset.sampleRate = kRate;
    asset.left = testing::tone([](double t) { return 57.0 + 5.0 * std::floor(std::fmod(t, 4.0)); }, seconds, 8);
    const auto hits = testing::clicks(0.5, seconds);
    asset.right.resize(asset.left.size());
    for (std::size_t i = 0; i < asset.left.size(); ++i) {
        const float l = asset.left[i];
        asset.left[i] = 0.6f * l + 0.4f * hits[i];
        asset.right[i] = 0.4f * l + 0.4f * hits[i];
    }
    return asset;
}

// One track and one clip of the whole source, warped so it lasts 1.25 times as long.
domain::ProjectState warpedState() {
    domain::ProjectState state;
    domain::Track track;
    track.id = domain::EntityId("t");
    state.tracks.push_back(track);
    const auto frames = static_cast<double>(sixty.frames());
    domain::AudioRegion region;
    region.id = domain::EntityId("clip");
    region.trackId = track.id;
    region.assetId = domain::EntityId("a1");
    region.length = static_cast<std::uint64_t>(std::llround(frames * kStretch));
    // 120 BPM: 1920 ticks a second.
    region.warpMarkers = {{0, 0.0}, {sixty.frames(), frames / kRate * kStretch * 1920.0}};
    region.transpose = kSemitones;
    state.regions.push_back(region);
    return state;
}

// A render's store and renderer, kept past the render so its sound is read after the timing.
struct WarpRun {
    std::unique_ptr<timeline::AssetStore> store = std::make_unique<timeline::AssetStore>();
    std::unique_ptr<adapters::WarpRenders> renders;
};

WarpRun renderOnce(const fs::path& cache, benchmark::State& state) {
    WarpRun run;
    run.renders = std::make_unique<adapters::WarpRenders>(*run.store, kRate);
    run.renders->setCacheDirectory(cache, adapters::kRenderCacheBudgetBytes);
    const std::uint64_t print = adapters::sourceFingerprint(sixty);
    const adapters::WarpSourceLookup lookup = [&](const domain::EntityId&) {
        return adapters::WarpSource{&sixty, print};
    };
    const domain::ProjectState project = warpedState();
    run.renders->prepare(project, lookup);
    run.renders->waitForRenders();
    if (!run.renders->collect()) state.SkipWithError("the render was not installed");
    return run;
}

// The first render's sound, which every later one must equal, from the disk cache too.
std::optional<bench::RenderedSound> warpReference;

// Called inside the loop: false, with the benchmark failed, when the render is silent or differs.
bool proven(const WarpRun& run, benchmark::State& state) {
    if (state.error_occurred()) return false;
    state.PauseTiming();
    const adapters::WarpRenders::Entry* entry = run.renders->entryOf("clip");
    const timeline::AudioAsset* asset = entry != nullptr ? run.store->find(entry->asset) : nullptr;
    bench::RenderedSound sound;
    if (asset != nullptr) sound = bench::soundOf(asset->left.data(), asset->right.data(), asset->left.size());
    if (!warpReference) warpReference = sound;
    const std::string problem = bench::soundProblem("The warped clip's render", sound, *warpReference);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return false;
    }
    state.ResumeTiming();
    return true;
}

// The cold render as a process of its own: the file read as the source, then rendered into a
// fresh disk cache.
int warpOnce(const fs::path& input, const fs::path& cache) {
    const auto read = media::decodeAudioFile(input, kRate, 256);
    if (!read.ok) return 1;
    sixty.sampleRate = kRate;
    sixty.left = read.wav.left;
    sixty.right = read.wav.right;
    WarpRun run;
    run.renders = std::make_unique<adapters::WarpRenders>(*run.store, kRate);
    run.renders->setCacheDirectory(cache, adapters::kRenderCacheBudgetBytes);
    const std::uint64_t print = adapters::sourceFingerprint(sixty);
    run.renders->prepare(warpedState(), [&](const domain::EntityId&) { return adapters::WarpSource{&sixty, print}; });
    run.renders->waitForRenders();
    return run.renders->collect() && run.renders->entryOf("clip") != nullptr ? 0 : 1;
}

// Cold renders in the process, as a process, and rubberband, in turns.
void BM_WarpRenderCold(benchmark::State& state) {
    const bool havePeer = testing::haveTool("rubberband");
    const std::vector<std::string> peer = {"rubberband", "-q", "-t", "1.25", "-p", "3", inputWav.string(),
                                           (scratch / "rubberband-out.wav").string()};
    std::vector<double> ours, process, peers;
    bool processFailed = false, peerFailed = !havePeer;
    int run = 0;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            const fs::path cache = scratch / ("cold-" + std::to_string(run++));
            std::optional<WarpRun> rendered;
            ours.push_back(bench::timedUs([&] { rendered = renderOnce(cache, state); }) / 1e6);
            total += ours.back();
            if (!proven(*rendered, state)) return;
            const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--warp-once",
                                                         inputWav.string(),
                                                         (scratch / ("process-" + std::to_string(run))).string()};
            bench::timedTurn(processFailed, process, total, [&] { return testing::runTool(ownProcess); });
            bench::timedTurn(peerFailed, peers, total, [&] { return testing::runTool(peer); });
        }
        state.SetIterationTime(total);
    }
    const auto speed = [](const std::vector<double>& v) { return 60.0 / bench::percentile(v, 0.5); };
    state.counters["x_realtime"] = speed(ours);
    bench::printFigure("Warp/cold_render", {"ours in the process", speed(ours), "x real time", ""});
    if (peerFailed || processFailed) {
        std::printf("Warp/cold_render: %s: no ratio\n", processFailed ? "ours as a process failed"
                                                        : havePeer     ? "the rubberband program failed"
                                                                       : "the rubberband program is not installed");
        return;
    }
    bench::printFigure("Warp/cold_render", {"ours as a process", speed(process), "x real time",
                                            "rubberband " + std::to_string(int(speed(peers))) + "x",
                                            speed(peers) / speed(process)});
}

void BM_WarpRenderFromDiskCache(benchmark::State& state) {
    const fs::path cache = scratch / "warm";
    renderOnce(cache, state);
    for (auto _ : state)
        if (!proven(renderOnce(cache, state), state)) return;
    state.counters["x_realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WarpRenderCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WarpRenderFromDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A handle on the null device holding one decoded source "src" and a clip of it.
std::unique_ptr<quorl_project> handleWith(timeline::AudioAsset samples) {
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    quorl_result result{};
    quorl_project_add_track_of_kind(project.get(), 0, "t", "Track", 1, "add", &result);
    const std::uint32_t number = project->engine.nextAssetNumber++;
    samples.number = number;
    const std::uint64_t frames = samples.frames();
    const std::uint64_t print = adapters::sourceFingerprint(samples);
    project->engine.assetStore.add(std::move(samples));
    project->engine.importedRuntimes.push_back({domain::EntityId("src"), number, {}, print});
    domain::AudioRegion region;
    region.id = domain::EntityId("clip");
    region.trackId = domain::EntityId("t");
    region.assetId = domain::EntityId("src");
    region.length = frames;
    std::vector<domain::Command> commands;
    commands.push_back(domain::ImportAudioAsset{domain::AudioAsset{domain::EntityId("src"), "/media/src.wav", 48000, 2,
                                                                   frames}});
    commands.push_back(domain::AddAudioRegion{region});
    interface::commit(*project,
                      interface::transaction(*project, project->service.revision(), "setup", std::move(commands),
                                             "native-ui.c-api"),
                      &result);
    return project;
}

void BM_Spectrogram1024x256Of3Minutes(benchmark::State& state) {
    const auto project = handleWith(stereoMusic(180.0));
    std::vector<float> values(1024 * 256);
    std::vector<double> micros;
    for (auto _ : state) {
        int refused = 0;
        micros.push_back(bench::timedUs([&] {
            refused = quorl_project_spectrogram(project.get(), "src", 0, 180 * 48000, 1024, 256, values.data());
        }));
        if (refused != 0) return state.SkipWithError("the spectrogram was refused");
        benchmark::DoNotOptimize(values.data());
    }
    bench::printFigure("Warp/spectrogram_1024x256_of_3_minutes",
                       {"median", bench::percentile(micros, 0.5) / 1e3, "ms", "", 0, 100, true, false});
}
// A fixed count, so the figure is printed once.
BENCHMARK(BM_Spectrogram1024x256Of3Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

timeline::AudioAsset fiveMinutes;
fs::path fiveMinuteWav;

void BM_GainEdit5MinutesEndToEnd(benchmark::State& state) {
    const auto project = handleWith(fiveMinutes);
    int run = 0;
    for (auto _ : state) {
        quorl_audio_edit edit{};
        edit.operation = 5;
        edit.end = fiveMinutes.frames();
        edit.amount = -1.0;
        quorl_result result{};
        const std::string path = (scratch / ("edited-" + std::to_string(run) + ".wav")).string();
        const std::string key = "gain-" + std::to_string(run++);
        if (quorl_project_edit_region_audio(project.get(), project->service.revision(), "clip", &edit, path.c_str(),
                                            key.c_str(), &result) != 0)
            state.SkipWithError(result.message);
    }
}

void BM_WriteWav5Minutes(benchmark::State& state) {
    const edit::Buffer buffer{fiveMinutes.left, fiveMinutes.right};
    for (auto _ : state) {
        std::string message;
        if (!edit::writeWav(fiveMinuteWav, buffer, kRate, message)) state.SkipWithError(message.c_str());
    }
}

void BM_DecodeWav5Minutes(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto decoded = media::decodeMedia(fiveMinuteWav, error);
        if (!decoded) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(decoded);
    }
}

// Each end-to-end edit adds a five-minute source to the handle: a few runs are enough.
BENCHMARK(BM_GainEdit5MinutesEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteWav5Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeWav5Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // One cold render and out: the process a round times beside the peer's.
    if (argc == 4 && std::string(argv[1]) == "--warp-once") return warpOnce(argv[2], argv[3]);
    return bench::runInScratchFolder(argc, argv, [](const fs::path& folder) {
        scratch = folder;
        sixty = stereoMusic(60.0);
        inputWav = folder / "sixty-seconds.wav";
        if (!testing::writeWav16(inputWav, sixty.left, &sixty.right, static_cast<int>(kRate))) {
            std::fprintf(stderr, "could not write the benchmark input; nothing measured\n");
            return false;
        }
        fiveMinutes = stereoMusic(300.0);
        fiveMinuteWav = folder / "five-minutes.wav";
        std::string message;
        if (!edit::writeWav(fiveMinuteWav, edit::Buffer{fiveMinutes.left, fiveMinutes.right}, kRate, message)) {
            std::fprintf(stderr, "%s; nothing measured\n", message.c_str());
            return false;
        }
        return true;
    });
}
