// Pitch analysis speed (seconds per minute of audio) and accuracy (median error in cents
// over the frames reported voiced) on a minute each of a 220 Hz sine, a sine with ±50 cents
// of vibrato at 5.5 Hz, and a synthetic sung phrase (a harmonic voice moving between notes
// with glides and breaths), beside the aubiopitch program with its yin and yinfft methods
// on the same files in the same run. Target: at most 1 s per minute of audio.
#include <benchmark/benchmark.h>

#include "core/pitch/analysis/Analyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/core/stretch/Signals.h"

namespace fs = std::filesystem;
using namespace quorl::pitch;

namespace {

constexpr double rate = 48000.0;
constexpr double seconds = 60.0;

// The sung phrase: four seconds of notes with 40 ms glides and a 60 ms breath, repeated.
double phraseNote(double t) {
    static const double notes[] = {60.0, 62.0, 64.0, 67.0, 65.0, 64.0, 62.0, 60.0};
    const double local = std::fmod(t, 4.0);
    const auto index = static_cast<std::size_t>(local / 0.5);
    const double within = local - 0.5 * double(index);
    const double from = notes[(index + 7) % 8], to = notes[index];
    const double glide = std::min(within / 0.04, 1.0);
    return from + (to - from) * glide + 0.2 * std::sin(2 * M_PI * 5.0 * t) * std::min(within / 0.25, 1.0);
}

bool breath(double t) { return std::fmod(t, 4.0) > 3.94; }

struct Input {
    const char* name;
    std::function<double(double)> truth;
    std::vector<float> samples;
    fs::path file;
};

std::vector<Input> inputs;

double medianOf(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void ours(benchmark::State& state, std::size_t k) {
    const Input& input = inputs[k];
    PitchAnalysis analysis;
    for (auto _ : state) {
        analysis = analyse(input.samples.data(), input.samples.size(), rate, AnalysisOptions{}, nullptr);
        benchmark::DoNotOptimize(analysis.frames.data());
    }
    std::vector<double> errors;
    for (std::size_t i = 0; i < analysis.frames.size(); ++i) {
        const double t = double(i * analysis.hop) / rate;
        if (analysis.frames[i].voiced && !breath(t)) errors.push_back(100.0 * std::abs(analysis.frames[i].note - input.truth(t)));
    }
    state.counters["median_cents"] = medianOf(errors);
    state.counters["voiced_share"] = double(errors.size()) / double(std::max<std::size_t>(analysis.frames.size(), 1));
    state.counters["s_per_minute"] = benchmark::Counter(seconds / 60.0 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void peer(benchmark::State& state, std::size_t k, const char* method) {
    if (!quorl::testing::haveTool("aubiopitch")) {
        state.SkipWithError("the aubiopitch program is not installed");
        return;
    }
    const Input& input = inputs[k];
    std::string text;
    for (auto _ : state) {
        bool ok = false;
        text = quorl::testing::captureTool({"aubiopitch", "-i", input.file.string(), "-p", method, "-u", "midi"}, ok);
        if (!ok) {
            state.SkipWithError("the aubiopitch program failed");
            return;
        }
    }
    const auto times = quorl::testing::columnOf(text, 0);
    const auto values = quorl::testing::columnOf(text, 1);
    // Its times are the starts of its 2048-frame buffers: the fairest of a few alignments.
    double best = -1.0;
    std::size_t voiced = 0;
    for (const double lag : {0.0, 512.0, 1024.0, 2048.0}) {
        std::vector<double> errors;
        for (std::size_t i = 0; i < std::min(times.size(), values.size()); ++i) {
            const double t = times[i] + lag / rate;
            if (values[i] > 0.0 && !breath(t)) errors.push_back(100.0 * std::abs(values[i] - input.truth(t)));
        }
        const double m = medianOf(errors);
        if (best < 0.0 || m < best) {
            best = m;
            voiced = errors.size();
        }
    }
    state.counters["median_cents"] = best;
    state.counters["voiced_share"] = double(voiced) / double(std::max<std::size_t>(times.size(), 1));
    state.counters["s_per_minute"] = benchmark::Counter(seconds / 60.0 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void registerAll() {
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::string name = inputs[k].name;
        benchmark::RegisterBenchmark(("BM_Pitch/" + name + "/ours").c_str(), [k](benchmark::State& s) { ours(s, k); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
        for (const char* method : {"yin", "yinfft"}) {
            benchmark::RegisterBenchmark(("BM_Pitch/" + name + "/aubiopitch_" + method).c_str(),
                                         [k, method](benchmark::State& s) { peer(s, k, method); })
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    quorl::testing::TemporaryFolder folder;
    if (folder.path().empty()) return 1;
    const auto vibrato = [](double t) { return 64.0 + 0.5 * std::sin(2 * M_PI * 5.5 * t); };
    inputs.push_back({"sine", [](double) { return 57.0; }, quorl::testing::sine(220.0, seconds), {}});
    inputs.push_back({"vibrato", vibrato, quorl::testing::tone(vibrato, seconds, 1), {}});
    auto sung = quorl::testing::tone(phraseNote, seconds, 10);
    for (std::size_t i = 0; i < sung.size(); ++i) {
        if (breath(double(i) / rate)) sung[i] = 0.0f;
    }
    inputs.push_back({"sung", phraseNote, std::move(sung), {}});
    for (Input& input : inputs) {
        input.file = folder.path() / (std::string(input.name) + ".wav");
        if (!quorl::testing::writeWav16(input.file, input.samples, nullptr, int(rate))) {
            std::fprintf(stderr, "could not write the benchmark files; nothing measured\n");
            return 1;
        }
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
