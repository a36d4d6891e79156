// Undo, redo and checkout of a fader move on three project sizes, printed side by side
// with the ratio of the largest to the smallest. Targets: undo, redo and near checkout at
// most 1 ms p50 at every size and within 1.5x from the smallest to the largest.

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/ScaledProjects.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using quorl::bench::percentile;
using quorl::bench::cpuMs;

// Fader moves on top of the root entry: more than the 500 a far checkout jumps across.
constexpr int kCommits = 520;
// Steps back a near checkout goes (and forward again).
constexpr int kNearSteps = 5;

struct Samples {
    std::vector<double> ms;
    std::vector<double> cpu;
    double p(double fraction) const { return percentile(ms, fraction); }
    double cpuP(double fraction) const { return percentile(cpu, fraction); }
};
std::map<std::string, std::map<int, Samples>> results; // work -> scale index -> samples

bool commitGain(quorl_project& project, std::uint64_t n, quorl_result& result) {
    // The track is picked in place: a snapshot would copy the whole state, which is no
    // part of a commit.
    domain::EntityId track;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        track = state.tracks[(n * 7) % state.tracks.size()].id;
    });
    return interface::commit(project,
                             interface::transaction(project, project.service.revision(), "bench-" + std::to_string(n),
                                                    domain::SetTrackGain{track, -0.01 * double(n % 997)}),
                             &result) == QUORL_STATUS_OK;
}

std::unique_ptr<quorl_project> projectWithHistory(int scale) {
    domain::ProjectState state = bench::scaledProject(bench::kScales[scale]);
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    // The media is not on disk; a session decodes each file once, so it counts as decoded.
    for (const domain::AudioAsset& asset : state.assets)
        project->importedRuntimes.push_back({asset.id, project->nextAssetNumber++, {}});
    quorl_result result;
    for (int n = 1; n <= kCommits; ++n)
        if (!commitGain(*project, static_cast<std::uint64_t>(n), result)) return nullptr;
    return project;
}

std::string commitId(quorl_project& project, std::uint64_t index) {
    quorl_history_entry entry{};
    quorl_project_history_at(&project, index, &entry);
    return std::string(entry.id.data, entry.id.length);
}

using Clock = std::chrono::steady_clock;
struct Start {
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();
};
void record(Samples& samples, const Start& start) {
    const double cpu = cpuMs();
    samples.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start.wall).count());
    samples.cpu.push_back(cpu - start.cpu);
}

void finish(benchmark::State& s, const std::string& work, int scale) {
    Samples& samples = results[work][scale];
    s.counters["p50_ms"] = samples.p(0.5);
    s.counters["p99_ms"] = samples.p(0.99);
}

void BM_Undo(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["undo"][scale];
    for (auto _ : s) {
        const Start start;
        if (quorl_project_undo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        record(samples, start);
        s.PauseTiming();
        quorl_project_redo(project.get(), &result);
        s.ResumeTiming();
    }
    finish(s, "undo", scale);
}

void BM_Redo(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["redo"][scale];
    for (auto _ : s) {
        s.PauseTiming();
        quorl_project_undo(project.get(), &result);
        s.ResumeTiming();
        const Start start;
        if (quorl_project_redo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        record(samples, start);
    }
    finish(s, "redo", scale);
}

// Back and forth between the head and the commit five fader moves before it.
void BM_CheckoutNear(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    const std::string near = commitId(*project, kCommits - kNearSteps);
    const std::string last = commitId(*project, kCommits);
    quorl_result result;
    Samples& samples = results["checkout near"][scale];
    bool toNear = true;
    for (auto _ : s) {
        const std::string& target = toNear ? near : last;
        const Start start;
        if (quorl_project_history_checkout(project.get(), target.c_str(), &result) != QUORL_STATUS_OK)
            return s.SkipWithError(result.message);
        record(samples, start);
        toNear = !toNear;
    }
    finish(s, "checkout near", scale);
}

// A first visit of a commit 500 fader moves back: the one decode a far checkout may cost
// (the visited states are forgotten, untimed, before every jump).
void BM_CheckoutFar(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    const std::string far = commitId(*project, kCommits - 500);
    const std::string last = commitId(*project, kCommits);
    quorl_result result;
    Samples& samples = results["checkout far (first visit)"][scale];
    bool toFar = true;
    for (auto _ : s) {
        s.PauseTiming();
        project->historyStates.clear();
        s.ResumeTiming();
        const std::string& target = toFar ? far : last;
        const Start start;
        if (quorl_project_history_checkout(project.get(), target.c_str(), &result) != QUORL_STATUS_OK)
            return s.SkipWithError(result.message);
        record(samples, start);
        toFar = !toFar;
    }
    finish(s, "checkout far (first visit)", scale);
}

// The commit itself, for comparison: a fader move recorded in the history.
void BM_Commit(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["commit (reference)"][scale];
    std::uint64_t n = kCommits + 1;
    for (auto _ : s) {
        const Start start;
        if (!commitGain(*project, n++, result)) return s.SkipWithError(result.message);
        record(samples, start);
    }
    finish(s, "commit (reference)", scale);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 3; ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond)->Iterations(200);
}

} // namespace

BENCHMARK(BM_Commit)->Apply(sizes);
BENCHMARK(BM_Undo)->Apply(sizes);
BENCHMARK(BM_Redo)->Apply(sizes);
BENCHMARK(BM_CheckoutNear)->Apply(sizes);
BENCHMARK(BM_CheckoutFar)->Apply(sizes)->Iterations(20);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The target of each row, printed beside its figures.
    const std::map<std::string, const char*> targets = {
        {"commit (reference)", "p50 <= 1 ms"},
        {"undo", "p50 <= 1 ms, ratio <= 1.5x"},
        {"redo", "p50 <= 1 ms, ratio <= 1.5x"},
        {"checkout near", "p50 <= 1 ms, ratio <= 1.5x"},
        {"checkout far (first visit)", "one decode"},
    };
    std::printf("\n%-28s %16s %16s %16s %10s  %s\n", "p50 / p99 in ms", bench::kScales[0].name,
                bench::kScales[1].name, bench::kScales[2].name, "ratio p50", "target");
    for (const char* work : {"commit (reference)", "undo", "redo", "checkout near", "checkout far (first visit)"}) {
        auto found = results.find(work);
        if (found == results.end()) continue;
        std::printf("%-28s", work);
        double smallest = 0.0;
        double largest = 0.0;
        for (int scale = 0; scale < 3; ++scale) {
            const Samples& samples = found->second[scale];
            std::printf(" %7.3f / %6.3f", samples.p(0.5), samples.p(0.99));
            if (scale == 0) smallest = samples.p(0.5);
            if (scale == 2) largest = samples.p(0.5);
        }
        std::printf(" %9.2fx  %s\n", smallest > 0.0 ? largest / smallest : 0.0, targets.at(work));
    }
    std::printf("\n%-28s %16s %16s %16s %10s\n", "processor time p50 / p99", bench::kScales[0].name,
                bench::kScales[1].name, bench::kScales[2].name, "ratio p50");
    for (const char* work : {"commit (reference)", "undo", "redo", "checkout near", "checkout far (first visit)"}) {
        auto found = results.find(work);
        if (found == results.end()) continue;
        std::printf("%-28s", work);
        for (int scale = 0; scale < 3; ++scale)
            std::printf(" %7.3f / %6.3f", found->second[scale].cpuP(0.5), found->second[scale].cpuP(0.99));
        const double smallest = found->second[0].cpuP(0.5);
        std::printf(" %9.2fx\n", smallest > 0.0 ? found->second[2].cpuP(0.5) / smallest : 0.0);
    }
    return 0;
}
