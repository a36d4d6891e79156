// One fader commit through the C interface on a project whose history already holds
// 1 000, 8 000 and 32 000 entries, printed side by side with the ratio of the longest to
// the shortest. Targets: the ratio at most 1.5 and at most 1 ms p50 at 32 000 entries.
// Beside it, the start of a background save at 1 000 and 60 000 entries, and the heap each
// ledger step added from the shortest history to the longer ones (target: at most 2 KB).
// The long histories are built through the ledger directly (the same commits a fader
// gesture makes, without the interface around them), so the default run stays short.

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>

#include "bench/ScaledProjects.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using quorl::bench::percentile;
using quorl::bench::cpuMs;

constexpr int kLengths[] = {1000, 8000, 32000};

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
};
std::map<int, Samples> results; // history length -> samples
std::map<int, double> ledgerHeap; // history length -> heap bytes the history's ledger steps added

double heapBytes() { return double(::mallinfo2().uordblks); }

struct Project {
    std::unique_ptr<quorl_project> handle;
    std::string track;
    std::uint64_t revision = 0;
    std::uint64_t serial = 0;
};

bool setGain(Project& project, quorl_result& result) {
    const std::uint64_t n = ++project.serial;
    const std::string key = "gain-" + std::to_string(n);
    const quorl_status status = quorl_project_set_track_gain(project.handle.get(), project.revision,
                                                             project.track.c_str(), -0.01 * double(n % 997),
                                                             key.c_str(), &result);
    if (status != QUORL_STATUS_OK) return false;
    project.revision = result.revision;
    return true;
}

// The 16-track project with `length` history entries: fader moves of one track, back and
// forth between two gains, ending on the gain the project holds.
std::unique_ptr<Project> projectWithHistory(int length) {
    domain::ProjectState state = bench::scaledProject(bench::kScales[0]);
    auto project = std::make_unique<Project>();
    project->track = std::string(state.tracks[3].id.value());
    project->handle = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->handle->ledger.emplace(project->handle->currentBody(), "Loaded", "system", 0);
    adapters::ProjectLedger& ledger = *project->handle->ledger;
    const std::vector<std::string> prior = ledger.headBody.toVector();
    quorl_result result;
    if (!setGain(*project, result)) return nullptr;
    const adapters::LedgerHunk move = ledger.commits.back().hunks.at(0);
    const std::vector<std::string> moved = move.lines;
    const std::vector<std::string> before(prior.begin() + move.start, prior.begin() + move.start + move.removed);
    // Each pair of steps goes back to the gain before and on to the moved one again.
    while (ledger.commits.size() + 2 <= static_cast<std::size_t>(length)) {
        ledger.commitChange(move.start, moved.size(), before, "Gain", "bench", 1);
        ledger.commitChange(move.start, before.size(), moved, "Gain", "bench", 1);
    }
    // The handle's own record of the last commit catches up in these untimed commits.
    while (ledger.commits.size() < static_cast<std::size_t>(length))
        if (!setGain(*project, result)) return nullptr;
    return project;
}

void BM_GainCommit(benchmark::State& s) {
    const int length = static_cast<int>(s.range(0));
    const double before = heapBytes();
    auto project = projectWithHistory(length);
    if (!project) return s.SkipWithError("building the history failed");
    ledgerHeap[length] = heapBytes() - before;
    quorl_result result;
    Samples& samples = results[length];
    for (auto _ : s) {
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = cpuMs();
        if (!setGain(*project, result)) return s.SkipWithError(result.message);
        samples.cpu.push_back(cpuMs() - cpu);
        samples.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
    }
    s.counters["p50_ms"] = percentile(samples.wall, 0.5);
    s.counters["cpu_p50_ms"] = percentile(samples.cpu, 0.5);
}

// Starting a background save (quorl_project_save_begin: the views of the state, the history
// and the settings it takes on the caller's thread) at 1 000 and 60 000 history steps; the
// write itself runs on the job's thread and is joined untimed. Targets: both at most 1 ms
// and the ratio of the longer to the shorter at most 1.5.
constexpr int kSaveLengths[] = {1000, 60000};
std::map<int, Samples> saveResults; // history length -> samples

void BM_SaveBegin(benchmark::State& s) {
    const int length = static_cast<int>(s.range(0));
    auto project = projectWithHistory(length);
    if (!project) return s.SkipWithError("building the history failed");
    char pattern[] = "/tmp/quorl-save-begin-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return s.SkipWithError("no temporary folder");
    const std::filesystem::path folder(pattern);
    const std::string path = (folder / "Song.quorl").string();
    quorl_result result;
    Samples& samples = saveResults[length];
    for (auto _ : s) {
        quorl_save_job* job = nullptr;
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = cpuMs();
        const quorl_status status = quorl_project_save_begin(project->handle.get(), path.c_str(), &job, &result);
        samples.cpu.push_back(cpuMs() - cpu);
        samples.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
        if (status != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        s.PauseTiming();
        const quorl_status finished = quorl_save_job_finish(job, &result);
        // An edit between saves, as at every autosave: the next save shares a longer history.
        const bool edited = setGain(*project, result);
        s.ResumeTiming();
        if (finished != QUORL_STATUS_OK || !edited) return s.SkipWithError(result.message);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    s.counters["p50_ms"] = percentile(samples.wall, 0.5);
}

} // namespace

BENCHMARK(BM_SaveBegin)->Arg(kSaveLengths[0])->Arg(kSaveLengths[1])->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_GainCommit)->Arg(kLengths[0])->Arg(kLengths[1])->Arg(kLengths[2])->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double load[3] = {};
    const int loads = ::getloadavg(load, 3);
    if (!results.empty()) {
        std::printf("\none gain commit, ms p50 / p99 (16 tracks)");
        for (int length : kLengths) std::printf(" %9d entries", length);
        std::printf(" %10s\n", "ratio p50");
        for (const bool cpu : {false, true}) {
            std::printf("%-41s", cpu ? "processor time" : "wall time");
            for (int length : kLengths) {
                const auto& values = cpu ? results[length].cpu : results[length].wall;
                std::printf("   %6.3f / %6.3f", percentile(values, 0.5), percentile(values, 0.99));
            }
            const auto& shortest = cpu ? results[kLengths[0]].cpu : results[kLengths[0]].wall;
            const auto& longest = cpu ? results[kLengths[2]].cpu : results[kLengths[2]].wall;
            const double smallest = percentile(shortest, 0.5);
            std::printf(" %9.2fx\n", smallest > 0.0 ? percentile(longest, 0.5) / smallest : 0.0);
        }
        // The ledger's own share of a one-field commit's memory (the steps are made through
        // the ledger), beside the project with its first entries. Target: at most 2 KB.
        const double first = ledgerHeap[kLengths[0]];
        for (int length : kLengths)
            if (length != kLengths[0])
                std::printf("heap per ledger step from %d to %d entries: %.2f KB (project and first entries %.1f MB)\n",
                            kLengths[0], length, (ledgerHeap[length] - first) / 1024.0 / (length - kLengths[0]),
                            first / (1024.0 * 1024.0));
    }
    if (!saveResults.empty()) {
        std::printf("\nbackground save start, ms p50 / p99 (16 tracks)");
        for (int length : kSaveLengths) std::printf(" %9d entries", length);
        std::printf(" %10s\n", "ratio p50");
        for (const bool cpu : {false, true}) {
            std::printf("%-47s", cpu ? "processor time" : "wall time");
            for (int length : kSaveLengths) {
                const auto& values = cpu ? saveResults[length].cpu : saveResults[length].wall;
                std::printf("   %6.3f / %6.3f", percentile(values, 0.5), percentile(values, 0.99));
            }
            const auto& shortest = cpu ? saveResults[kSaveLengths[0]].cpu : saveResults[kSaveLengths[0]].wall;
            const auto& longest = cpu ? saveResults[kSaveLengths[1]].cpu : saveResults[kSaveLengths[1]].wall;
            const double smallest = percentile(shortest, 0.5);
            std::printf(" %9.2fx\n", smallest > 0.0 ? percentile(longest, 0.5) / smallest : 0.0);
        }
    }
    if (loads == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
