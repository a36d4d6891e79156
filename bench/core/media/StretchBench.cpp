// Time-stretch and pitch-shift speed on 60 s of stereo (a harmonic tone, a bass line and
// clicks), as a multiple of real time, at stretch 1.25 and at +3 semitones with and without
// formants, each beside the rubberband program (its default engine and --fine) on the same
// WAV in the same run; and the real FFT at 2048 points against 5·N·log2(N)/2 flops per
// transform. Target: at least 20 times real time without formants.
#include <benchmark/benchmark.h>

#include "bench/RenderedSound.h"

#include "core/stretch/RealFft.h"
#include "core/stretch/Render.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/stretch/Signals.h"

namespace fs = std::filesystem;
using namespace quorl::stretch;

namespace {

constexpr double rate = 48000.0;
constexpr double seconds = 60.0;
std::vector<float> left, right;
fs::path wavFile;
fs::path outFile;

void makeSource() {
    left = quorl::testing::tone([](double t) { return 57.0 + 5.0 * std::floor(std::fmod(t, 4.0)); }, seconds, 8);
    const auto bass = quorl::testing::tone([](double t) { return 33.0 + 7.0 * (std::fmod(t, 2.0) >= 1.0); }, seconds, 4);
    const auto hits = quorl::testing::clicks(0.5, seconds);
    right.resize(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float l = left[i];
        left[i] = 0.6f * l + 0.3f * bass[i] + 0.4f * hits[i];
        right[i] = 0.4f * l + 0.4f * bass[i] + 0.4f * hits[i];
    }
}

void ours(benchmark::State& state, double stretch, double semitones, bool formants) {
    const Source source{left.data(), right.data(), left.size()};
    const auto outputFrames = static_cast<std::uint64_t>(std::llround(double(left.size()) * stretch));
    const TimeMap map = [stretch](double t) { return t / stretch; };
    // Every timed render must sound and equal an untimed one made first.
    auto render = [&] { return renderShifted(source, map, outputFrames, semitones, nullptr, StretchMode::Balanced, formants); };
    auto soundOf = [](const Rendered& out) { return quorl::bench::soundOf(out.left.data(), out.right.data(), out.left.size()); };
    const auto reference = soundOf(render());
    for (auto _ : state) {
        Rendered out = render();
        benchmark::DoNotOptimize(out.left.data());
        state.PauseTiming();
        const std::string problem = quorl::bench::soundProblem("The stretch", soundOf(out), reference);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void peer(benchmark::State& state, std::vector<std::string> options) {
    if (!quorl::testing::haveTool("rubberband")) {
        state.SkipWithError("the rubberband program is not installed");
        return;
    }
    std::vector<std::string> args = {"rubberband", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wavFile.string());
    args.push_back(outFile.string());
    for (auto _ : state) {
        if (!quorl::testing::runTool(args)) {
            state.SkipWithError("the rubberband program failed");
            return;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StretchOurs(benchmark::State& s) { ours(s, 1.25, 0.0, false); }
void BM_StretchRubberband(benchmark::State& s) { peer(s, {"-t", "1.25"}); }
void BM_StretchRubberbandFine(benchmark::State& s) { peer(s, {"--fine", "-t", "1.25"}); }
void BM_ShiftOurs(benchmark::State& s) { ours(s, 1.0, 3.0, false); }
void BM_ShiftRubberband(benchmark::State& s) { peer(s, {"-p", "3"}); }
void BM_ShiftRubberbandFine(benchmark::State& s) { peer(s, {"--fine", "-p", "3"}); }
void BM_ShiftFormantsOurs(benchmark::State& s) { ours(s, 1.0, 3.0, true); }
void BM_ShiftFormantsRubberband(benchmark::State& s) { peer(s, {"-F", "-p", "3"}); }
void BM_ShiftFormantsRubberbandFine(benchmark::State& s) { peer(s, {"--fine", "-F", "-p", "3"}); }

// One run each: a run is a minute of audio, long enough to time.
BENCHMARK(BM_StretchOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_StretchRubberband)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_StretchRubberbandFine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShiftOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ShiftRubberband)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShiftRubberbandFine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShiftFormantsOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShiftFormantsRubberband)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ShiftFormantsRubberbandFine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 5·N·log2(N)/2 flops per real transform of N points, the usual count for comparing
// transforms: the counter is that count per second.
void BM_RealFft2048(benchmark::State& state) {
    constexpr std::size_t n = 2048;
    RealFft fft(n);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = float(std::sin(0.01 * double(i)) + 0.1 * std::cos(0.37 * double(i)));
    std::vector<std::complex<float>> bins(fft.bins());
    for (auto _ : state) {
        fft.forward(x.data(), bins.data());
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
    const double flops = 5.0 * n * std::log2(double(n)) / 2.0;
    state.counters["flops"] = benchmark::Counter(flops * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RealFft2048)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    quorl::testing::TemporaryFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "no temporary folder; nothing measured\n");
        return 1;
    }
    makeSource();
    wavFile = folder.path() / "sixty-seconds.wav";
    outFile = folder.path() / "rubberband-out.wav";
    if (!quorl::testing::writeWav16(wavFile, left, &right, int(rate))) {
        std::fprintf(stderr, "could not write the benchmark file; nothing measured\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
