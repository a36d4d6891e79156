// Tempo detection on a five-minute source (a drum pattern at 123 beats per minute: kick,
// snare and hats), beside the "aubio tempo" command on the same file in the same run, in three
// rounds in turns with ours on the samples it holds and ours as a process of its own (this
// program started again to read the same file and detect its tempo, so starting up and
// reading count on both sides as they do for the peer); medians, and each one's tempo.
// Target: at most 300 ms.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "core/media/DecodeAudioFile.h"
#include "core/stretch/EstimateTempo.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/stretch/Signals.h"

namespace fs = std::filesystem;
using namespace quorl::stretch;

namespace {

constexpr double rate = 48000.0;
constexpr double seconds = 300.0;
constexpr double bpm = 123.0;
std::vector<float> samples;
fs::path wavFile;

void makeSource() { samples = quorl::testing::drums(bpm, seconds, rate); }

TempoEstimate estimate(const float* mono, std::size_t frames) {
    return estimateTempo(Source{mono, nullptr, frames}, 0, frames, rate, 0.0, 4);
}

// The detection as a process of its own: the file read, then its tempo.
int detectOnce(const fs::path& file) {
    const auto read = quorl::media::decodeAudioFile(file, rate, 256);
    if (!read.ok) return 1;
    return estimate(read.wav.left.data(), read.wav.left.size()).tempo > 0 ? 0 : 1;
}

void BM_Tempo(benchmark::State& state) {
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--detect-once",
                                                 wavFile.string()};
    const bool havePeer = quorl::testing::haveTool("aubio");
    TempoEstimate result;
    std::string text;
    std::vector<double> ours, process, peers;
    bool processFailed = false, peerFailed = !havePeer;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            ours.push_back(quorl::bench::timedUs([&] { result = estimate(samples.data(), samples.size()); }) / 1e6);
            benchmark::DoNotOptimize(result);
            total += ours.back();
            quorl::bench::timedTurn(processFailed, process, total, [&] { return quorl::testing::runTool(ownProcess); });
            quorl::bench::timedTurn(peerFailed, peers, total, [&] {
                bool ok = false;
                text = quorl::testing::captureTool({"aubio", "tempo", wavFile.string()}, ok);
                return ok;
            });
        }
        state.SetIterationTime(total);
    }
    const auto median = [](const std::vector<double>& v) { return 1e3 * quorl::bench::percentile(v, 0.5); };  // ms
    state.counters["bpm"] = result.tempo;
    state.counters["confidence"] = result.confidence;
    std::printf("Tempo/five_minutes: ours %.1f ms, %.2f bpm (confidence %.2f)\n", median(ours), result.tempo,
                result.confidence);
    quorl::bench::printFigure("Tempo/five_minutes", {"ours in the process", median(ours), "ms", "", 0, 300, true, false});
    if (peerFailed || processFailed) {
        std::printf("Tempo/five_minutes: %s: no ratio\n", processFailed ? "ours as a process failed"
                                                         : havePeer      ? "the aubio program failed"
                                                                         : "the aubio program is not installed");
        return;
    }
    std::printf("Tempo/five_minutes: aubio tempo %.1f ms, %.2f bpm\n", median(peers), std::atof(text.c_str()));
    quorl::bench::printFigure("Tempo/five_minutes", {"ours as a process", median(process), "ms", "aubio tempo",
                                                     median(process) / median(peers)});
}

BENCHMARK(BM_Tempo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // One detection and out: the process a round times beside the peer's.
    if (argc == 3 && std::string(argv[1]) == "--detect-once") return detectOnce(argv[2]);
    quorl::testing::TemporaryFolder folder;
    if (folder.path().empty()) return 1;
    makeSource();
    wavFile = folder.path() / "five-minutes.wav";
    if (!quorl::testing::writeWav16(wavFile, samples, nullptr, int(rate))) {
        std::fprintf(stderr, "could not write the benchmark file; nothing measured\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
