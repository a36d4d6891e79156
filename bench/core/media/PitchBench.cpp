// Pitch analysis speed (seconds per minute of audio) and accuracy (median error in cents
// over the frames reported voiced) on a minute each of a 220 Hz sine, a sine with ±50 cents
// of vibrato at 5.5 Hz, and a synthetic sung phrase (a harmonic voice moving between notes
// with glides and breaths), beside the aubiopitch program with its yin and yinfft methods
// on the same files in the same run, in three rounds in turns with ours on the samples it
// holds and ours as a process of its own (this program started again to read the same file
// and analyse it, so starting up and reading count on both sides as they do for the peer);
// medians. Target: at most 1 s per minute of audio.
#include <benchmark/benchmark.h>

#include "bench/BenchFigures.h"
#include "core/media/DecodeAudioFile.h"
#include "core/pitch/analysis/Analyse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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

// The median error in cents over the frames `analysis` reports voiced, and their share.
std::pair<double, double> accuracy(const PitchAnalysis& analysis, const Input& input) {
    std::vector<double> errors;
    for (std::size_t i = 0; i < analysis.frames.size(); ++i) {
        const double t = double(i * analysis.hop) / rate;
        if (analysis.frames[i].voiced && !breath(t)) errors.push_back(100.0 * std::abs(analysis.frames[i].note - input.truth(t)));
    }
    return {medianOf(errors), double(errors.size()) / double(std::max<std::size_t>(analysis.frames.size(), 1))};
}

// aubiopitch's error the same way; its times are the starts of its 2048-frame buffers: the
// fairest of a few alignments.
std::pair<double, double> peerAccuracy(const std::string& text, const Input& input) {
    const auto times = quorl::testing::columnOf(text, 0);
    const auto values = quorl::testing::columnOf(text, 1);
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
    return {best, double(voiced) / double(std::max<std::size_t>(times.size(), 1))};
}

// The analysis as a process of its own: the file read, then analysed.
int analyseOnce(const fs::path& file) {
    const auto read = quorl::media::decodeAudioFile(file, rate, 256);
    if (!read.ok) return 1;
    const PitchAnalysis analysis = analyse(read.wav.left.data(), read.wav.left.size(), rate, AnalysisOptions{}, nullptr);
    return analysis.frames.empty() ? 1 : 0;
}

void beside(benchmark::State& state, std::size_t k) {
    const Input& input = inputs[k];
    const std::string caseName = std::string("Pitch/") + input.name;
    const std::vector<std::string> ownProcess = {fs::read_symlink("/proc/self/exe").string(), "--analyse-once",
                                                 input.file.string()};
    const bool havePeer = quorl::testing::haveTool("aubiopitch");
    const char* const methods[] = {"yin", "yinfft"};
    PitchAnalysis analysis;
    std::string texts[2];
    std::vector<double> ours, process, peers[2];
    bool processFailed = false, peerFailed = !havePeer;
    for (auto _ : state) {
        double total = 0.0;
        for (int round = 0; round < 3; ++round) {
            ours.push_back(quorl::bench::timedUs([&] {
                analysis = analyse(input.samples.data(), input.samples.size(), rate, AnalysisOptions{}, nullptr);
            }) / 1e6);
            total += ours.back();
            quorl::bench::timedTurn(processFailed, process, total, [&] { return quorl::testing::runTool(ownProcess); });
            for (int m = 0; m < 2; ++m)
                quorl::bench::timedTurn(peerFailed, peers[m], total, [&] {
                    bool ok = false;
                    texts[m] = quorl::testing::captureTool(
                        {"aubiopitch", "-i", input.file.string(), "-p", methods[m], "-u", "midi"}, ok);
                    return ok;
                });
        }
        state.SetIterationTime(total);
    }
    const auto perMinute = [](const std::vector<double>& v) { return quorl::bench::percentile(v, 0.5) * 60.0 / seconds; };
    const auto [cents, share] = accuracy(analysis, input);
    state.counters["median_cents"] = cents;
    state.counters["voiced_share"] = share;
    std::printf("%s: ours %.3f s per minute, median error %.1f cents over %.0f %% of the frames\n", caseName.c_str(),
                perMinute(ours), cents, 100.0 * share);
    quorl::bench::printFigure(caseName, {"ours in the process", perMinute(ours), "s per minute", "", 0, 1.0, true, false});
    if (peerFailed || processFailed) {
        std::printf("%s: %s: no ratio\n", caseName.c_str(),
                    processFailed ? "ours as a process failed"
                                  : havePeer ? "the aubiopitch program failed" : "the aubiopitch program is not installed");
        return;
    }
    for (int m = 0; m < 2; ++m) {
        const auto [peerCents, peerShare] = peerAccuracy(texts[m], input);
        std::printf("%s: aubiopitch -p %s %.3f s per minute, median error %.1f cents over %.0f %% of the frames\n",
                    caseName.c_str(), methods[m], perMinute(peers[m]), peerCents, 100.0 * peerShare);
        quorl::bench::printFigure(caseName, {"ours as a process", perMinute(process), "s per minute",
                                             std::string("aubiopitch -p ") + methods[m],
                                             perMinute(process) / perMinute(peers[m])});
    }
}

void registerAll() {
    for (std::size_t k = 0; k < inputs.size(); ++k)
        benchmark::RegisterBenchmark((std::string("BM_Pitch/") + inputs[k].name).c_str(),
                                     [k](benchmark::State& s) { beside(s, k); })
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

} // namespace

int main(int argc, char** argv) {
    // One analysis and out: the process a round times beside the peer's.
    if (argc == 3 && std::string(argv[1]) == "--analyse-once") return analyseOnce(argv[2]);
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
