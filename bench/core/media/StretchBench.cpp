// Time-stretch and pitch-shift speed on 60 s of stereo (a harmonic tone, a bass line and
// clicks), as a multiple of real time, at stretch 1.25 and at +3 semitones with and without
// formants, each beside the rubberband program (its default engine and --fine) on the same
// WAV in the same run, in three rounds in turns: ours on the audio it holds, ours as a process
// of its own (this program started again to read the same WAV, render and write the result,
// so starting up and the files count on both sides as they do for the peer) and the two peers;
// medians. And the real FFT at 2048 points against 5·N·log2(N)/2 flops per transform. Target:
// at least 20 times real time without formants.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "bench/RenderedSound.h"

#include "core/media/DecodeAudioFile.h"
#include "core/stretch/RealFft.h"
#include "core/stretch/Render.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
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

Rendered renderOf(const float* l, const float* r, std::size_t frames, double stretch, double semitones, bool formants) {
    const Source source{l, r, frames};
    const auto outputFrames = static_cast<std::uint64_t>(std::llround(double(frames) * stretch));
    const TimeMap map = [stretch](double t) { return t / stretch; };
    return renderShifted(source, map, outputFrames, semitones, nullptr, StretchMode::Balanced, formants);
}

// The render as a process of its own: the WAV read, rendered, and written as a 16-bit WAV.
int stretchOnce(double stretch, double semitones, bool formants, const fs::path& input, const fs::path& output) {
    const auto read = quorl::media::decodeAudioFile(input, rate, 256);
    if (!read.ok) return 1;
    const Rendered out = renderOf(read.wav.left.data(), read.wav.right.data(), read.wav.left.size(), stretch, semitones,
                                  formants);
    return quorl::testing::writeWav16(output, out.left, &out.right, int(rate)) ? 0 : 1;
}

// Ours, ours as a process and rubberband with `options` (its default engine, then --fine), in
// turns. Every render of ours must sound and equal an untimed one made first.
void beside(benchmark::State& state, const char* caseName, double stretch, double semitones, bool formants,
            std::vector<std::string> options, double target) {
    auto soundOf = [](const Rendered& out) { return quorl::bench::soundOf(out.left.data(), out.right.data(), out.left.size()); };
    const auto reference = soundOf(renderOf(left.data(), right.data(), left.size(), stretch, semitones, formants));
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--stretch-once",
                                                 std::to_string(stretch), std::to_string(semitones),
                                                 formants ? "1" : "0", wavFile.string(), outFile.string()};
    std::vector<std::string> peer = {"rubberband", "-q"}, fine = {"rubberband", "-q", "--fine"};
    for (auto* args : {&peer, &fine}) {
        args->insert(args->end(), options.begin(), options.end());
        args->insert(args->end(), {wavFile.string(), outFile.string()});
    }
    const bool havePeer = quorl::testing::haveTool("rubberband");
    std::vector<double> ours, process, peers, fines;
    bool processFailed = false, peerFailed = !havePeer;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            Rendered out;
            ours.push_back(quorl::bench::timedUs([&] {
                out = renderOf(left.data(), right.data(), left.size(), stretch, semitones, formants);
            }) / 1e6);
            total += ours.back();
            const std::string problem = quorl::bench::soundProblem("The stretch", soundOf(out), reference);
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
            using Side = std::tuple<const std::vector<std::string>*, std::vector<double>*, bool*>;
            for (auto [args, into, failed] :
                 {Side{&ownProcess, &process, &processFailed}, Side{&peer, &peers, &peerFailed}, Side{&fine, &fines, &peerFailed}})
                quorl::bench::timedTurn(*failed, *into, total, [&] { return quorl::testing::runTool(*args); });
        }
        state.SetIterationTime(total);
    }
    const auto speed = [](const std::vector<double>& v) { return seconds / quorl::bench::percentile(v, 0.5); };
    state.counters["x_realtime"] = speed(ours);
    const double none = std::numeric_limits<double>::quiet_NaN();
    quorl::bench::printFigure(caseName, {"ours in the process", speed(ours), "x real time", "", 0,
                                         target > 0 ? target : none, false, false});
    if (peerFailed) {
        std::printf("%s: the rubberband program %s: no ratio\n", caseName, havePeer ? "failed" : "is not installed");
        return;
    }
    if (processFailed) {
        std::printf("%s: ours as a process failed: no ratio\n", caseName);
        return;
    }
    for (const auto& [name, times] : {std::pair{"rubberband", &peers}, std::pair{"rubberband --fine", &fines}}) {
        const std::string baseline = std::string(name) + " " + std::to_string(int(speed(*times))) + "x";
        quorl::bench::printFigure(caseName, {"ours as a process", speed(process), "x real time", baseline,
                                             speed(*times) / speed(process)});
    }
}

void BM_Stretch(benchmark::State& s) { beside(s, "Stretch/1.25", 1.25, 0.0, false, {"-t", "1.25"}, 20); }
void BM_Shift(benchmark::State& s) { beside(s, "Stretch/shift_3", 1.0, 3.0, false, {"-p", "3"}, 20); }
void BM_ShiftFormants(benchmark::State& s) { beside(s, "Stretch/shift_3_formants", 1.0, 3.0, true, {"-F", "-p", "3"}, 0); }

// One run each: three rounds of a minute of audio, long enough to time.
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Shift)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ShiftFormants)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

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
    // One render and out: the process a round times beside the peer's.
    if (argc == 7 && std::string(argv[1]) == "--stretch-once")
        return stretchOnce(std::atof(argv[2]), std::atof(argv[3]), std::string(argv[4]) == "1", argv[5], argv[6]);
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
