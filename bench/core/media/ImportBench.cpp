// Importing a three-minute stereo WAV onto a new track (decode, store, commit, republish)
// beside the ffmpeg tool decoding the same file to 48000 Hz f32le, in five rounds in turns
// with the import as a process of its own (this program started again to import the file
// once, so starting up counts on both sides as it does for the tool); medians. The target is
// at most 1.5 times the tool's decode alone, held by the import as a process. Each import runs
// on a fresh project (made and freed outside the timing) on the null device, so no import
// pays for the ones before it.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/ScratchFolderMain.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/interface/edits/ImportAudio.h"
#include "core/platform/NullAudioDevice.h"
#include "tests/core/media/MediaTool.h"

namespace fs = std::filesystem;

namespace {

fs::path wavFile;

// One import onto a new track of a fresh project; empty when it went in, else why not.
// `seconds` holds the import's time alone.
std::string importOnce(const char* file, double& seconds) {
    auto project = std::make_unique<quorl_project>(std::make_unique<quorl::platform::NullAudioDevice>());
    quorl_result result{};
    quorl_status status = QUORL_STATUS_OK;
    seconds = quorl::bench::timedUs([&] {
        status = quorl::interface::importAudio(*project, project->service.revision(), "track-1", "Song", file, 0,
                                               "import", &result, nullptr, nullptr, 0);
    }) / 1e6;
    return status == QUORL_STATUS_OK ? std::string() : std::string(result.message);
}

void BM_Import(benchmark::State& state) {
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--import-once",
                                                 wavFile.string()};
    const std::vector<std::string> tool = {"ffmpeg", "-nostdin", "-v", "error", "-i", wavFile.string(), "-ar", "48000",
                                           "-f", "f32le", "-y", "/dev/null"};
    std::vector<double> ours, process, peers;
    bool processFailed = false, peerFailed = false;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 5; ++round) {
            double took = 0;
            const std::string problem = importOnce(wavFile.c_str(), took);
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
            ours.push_back(took);
            total += took;
            quorl::bench::timedTurn(processFailed, process, total, [&] { return quorl::testing::runTool(ownProcess); });
            quorl::bench::timedTurn(peerFailed, peers, total, [&] { return quorl::testing::runTool(tool); });
        }
        state.SetIterationTime(total);
    }
    const auto speed = [](const std::vector<double>& v) { return 180.0 / quorl::bench::percentile(v, 0.5); };
    state.counters["x_realtime"] = speed(ours);
    if (peerFailed || processFailed) {
        std::printf("Import/three_minutes: %s: no ratio\n",
                    processFailed ? "the import as a process failed" : "the ffmpeg tool failed");
        quorl::bench::printFigure("Import/three_minutes", {"ours in the process", speed(ours), "x real time", ""});
        return;
    }
    const std::string baseline = "ffmpeg decode " + std::to_string(int(speed(peers))) + "x";
    quorl::bench::printFigure("Import/three_minutes", {"ours in the process", speed(ours), "x real time", baseline,
                                                       speed(peers) / speed(ours)});
    quorl::bench::printFigure("Import/three_minutes", {"ours as a process", speed(process), "x real time", baseline,
                                                       speed(peers) / speed(process), 1.5});
}

BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // One import and out: the process a round times beside the tool's.
    if (argc == 3 && std::string(argv[1]) == "--import-once") {
        double seconds = 0;
        return importOnce(argv[2], seconds).empty() ? 0 : 1;
    }
    return quorl::bench::runInScratchFolder(argc, argv, [](const fs::path& scratch) {
        wavFile = scratch / "three-minutes.wav";
        // Two sines (440 Hz left, 660 Hz right), 24-bit at 48000 Hz.
        if (quorl::testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=180", "-f", "lavfi", "-i",
                                     "sine=frequency=660:sample_rate=48000:duration=180", "-filter_complex",
                                     "amerge=inputs=2", "-c:a", "pcm_s24le", wavFile.string()}))
            return true;
        std::fprintf(stderr, "the ffmpeg tool could not write the benchmark file; nothing measured\n");
        return false;
    });
}
