// Tempo detection on a five-minute source (a drum pattern at 123 beats per minute: kick,
// snare and hats), beside the "aubio tempo" command on the same file in the same run; the
// label shows each one's tempo. Target: at most 300 ms.
#include <benchmark/benchmark.h>

#include "core/stretch/EstimateTempo.h"

#include <cmath>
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

void BM_TempoOurs(benchmark::State& state) {
    TempoEstimate estimate;
    for (auto _ : state) {
        estimate = estimateTempo(Source{samples.data(), nullptr, samples.size()}, 0, samples.size(), rate, 0.0, 4);
        benchmark::DoNotOptimize(estimate);
    }
    state.counters["bpm"] = estimate.tempo;
    state.counters["confidence"] = estimate.confidence;
}

void BM_TempoAubio(benchmark::State& state) {
    if (!quorl::testing::haveTool("aubio")) {
        state.SkipWithError("the aubio program is not installed");
        return;
    }
    std::string text;
    for (auto _ : state) {
        bool ok = false;
        text = quorl::testing::captureTool({"aubio", "tempo", wavFile.string()}, ok);
        if (!ok) {
            state.SkipWithError("the aubio program failed");
            return;
        }
    }
    state.counters["bpm"] = std::atof(text.c_str());  // "123.05 bpm"
}

BENCHMARK(BM_TempoOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TempoAubio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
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
