#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/ReferenceProject.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

constexpr int kCommits = 1000;

bool commitGain(quorl_project& project, std::uint64_t n, quorl_result& result) {
    static const domain::EntityId tracks[4] = {domain::EntityId("track-3"), domain::EntityId("track-17"),
                                               domain::EntityId("track-30"), domain::EntityId("track-51")};
    return interface::commit(project,
                             interface::transaction(project, project.service.revision(), "bench-" + std::to_string(n),
                                                    domain::SetTrackGain{tracks[n % 4], -0.01 * double(n % 997)}),
                             &result) == QUORL_STATUS_OK;
}

// The 64-track reference project with a history of 1000 recorded fader moves on top of
// its root entry, as a long session leaves it.
std::unique_ptr<quorl_project> longHistory() {
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, bench::referenceProject()});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    // The reference media is not on disk. A session decodes each file once and every later
    // checkout reuses it, so the assets count as decoded here rather than failing again on
    // every step.
    for (const domain::AudioAsset& asset : bench::referenceProject().assets)
        project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    quorl_result result;
    for (int n = 1; n < kCommits; ++n)
        if (!commitGain(*project, static_cast<std::uint64_t>(n), result)) return nullptr;
    return project;
}

std::string commitId(quorl_project& project, std::uint64_t index) {
    quorl_history_entry entry{};
    quorl_project_history_at(&project, index, &entry);
    return std::string(entry.id.data, entry.id.length);
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorl-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// A step's median in milliseconds, held to the 16 ms of one display frame. The cases that print
// one run a fixed count, so each prints it once.
void printStepFigure(const char* caseName, const char* what, const std::vector<double>& micros) {
    bench::printFigure(caseName, {what, bench::percentile(micros, 0.5) / 1e3, "ms", "", 0, 16.0, true, false});
}

} // namespace

// One undo step at the head of the long history (the redo back is not timed).
// Target: under 16 ms.
static void BM_Undo(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    std::vector<double> micros;
    for (auto _ : s) {
        quorl_status status = QUORL_STATUS_OK;
        micros.push_back(bench::timedUs([&] { status = quorl_project_undo(project.get(), &result); }));
        if (status != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        s.PauseTiming();
        quorl_project_redo(project.get(), &result);
        s.ResumeTiming();
    }
    s.counters["history"] = static_cast<double>(quorl_project_history_count(project.get()));
    printStepFigure("History/undo", "one undo at the head of 1000 steps, median", micros);
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->Iterations(200);

// One redo step back to the head. Target: under 16 ms.
static void BM_Redo(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    std::vector<double> micros;
    for (auto _ : s) {
        s.PauseTiming();
        quorl_project_undo(project.get(), &result);
        s.ResumeTiming();
        quorl_status status = QUORL_STATUS_OK;
        micros.push_back(bench::timedUs([&] { status = quorl_project_redo(project.get(), &result); }));
        if (status != QUORL_STATUS_OK) return s.SkipWithError(result.message);
    }
    printStepFigure("History/redo", "one redo back to the head, median", micros);
}
BENCHMARK(BM_Redo)->Unit(benchmark::kMillisecond)->Iterations(200);

// 100 undos in a row from the head and the 100 redos back (one iteration is the 200
// steps): past the few states cached next to the head, as a musician stepping back
// through a session goes.
static void BM_HundredUndosThenRedos(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    for (auto _ : s) {
        for (int n = 0; n < 100; ++n)
            if (quorl_project_undo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        for (int n = 0; n < 100; ++n)
            if (quorl_project_redo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
    }
    s.counters["steps_per_iteration"] = 200;
}
BENCHMARK(BM_HundredUndosThenRedos)->Unit(benchmark::kMillisecond);

// A checkout that jumps 500 commits, back and forth between the middle and the head.
// Target: under 16 ms.
static void BM_CheckoutAcross500Commits(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    const std::string middle = commitId(*project, kCommits / 2 - 1);
    const std::string last = commitId(*project, kCommits - 1);
    quorl_result result;
    bool toMiddle = true;
    std::vector<double> micros;
    for (auto _ : s) {
        const std::string& target = toMiddle ? middle : last;
        quorl_status status = QUORL_STATUS_OK;
        micros.push_back(
            bench::timedUs([&] { status = quorl_project_history_checkout(project.get(), target.c_str(), &result); }));
        if (status != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        toMiddle = !toMiddle;
    }
    printStepFigure("History/checkout500", "a checkout across 500 commits, median", micros);
}
BENCHMARK(BM_CheckoutAcross500Commits)->Unit(benchmark::kMillisecond)->Iterations(100);

// Edit latency with no save running, the baseline of the next benchmark.
static void BM_EditWithoutSave(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    std::uint64_t n = kCommits;
    for (auto _ : s)
        if (!commitGain(*project, n++, result)) return s.SkipWithError(result.message);
}
BENCHMARK(BM_EditWithoutSave)->Unit(benchmark::kMillisecond);

// Edit latency while background saves of the long history run one after another: a save
// must not stall the control thread beyond the copies it takes when it starts.
static void BM_EditWhileSaving(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    TempFolder folder;
    if (folder.path.empty()) return s.SkipWithError("no temporary folder");
    const std::string path = (folder.path / "Song.quorl").string();
    quorl_result result;
    quorl_save_job* job = nullptr;
    std::uint64_t n = kCommits;
    double saves = 0;
    double overlapped = 0;
    for (auto _ : s) {
        s.PauseTiming();
        if (job != nullptr && quorl_save_job_done(job)) {
            quorl_save_job_finish(job, &result);
            job = nullptr;
            ++saves;
        }
        if (job == nullptr) quorl_project_save_begin(project.get(), path.c_str(), &job, &result);
        s.ResumeTiming();
        if (!commitGain(*project, n++, result)) return s.SkipWithError(result.message);
        if (job != nullptr && !quorl_save_job_done(job)) ++overlapped;
    }
    if (job != nullptr && quorl_save_job_finish(job, &result) == QUORL_STATUS_OK) ++saves;
    s.counters["saves"] = saves;
    s.counters["edits_during_save"] = overlapped;
}
BENCHMARK(BM_EditWhileSaving)->Unit(benchmark::kMillisecond);

// Starting a background save: the copies of the snapshot, history and settings it takes
// on the control thread (the write itself runs on the job's thread and is joined untimed).
// A fixed count: the begin takes a fraction of a millisecond and the joined write a hundred
// or more, so a count chosen from the timed part alone runs thousands of writes.
static void BM_SaveBeginCost(benchmark::State& s) {
    auto project = longHistory();
    if (!project) return s.SkipWithError("building the history failed");
    TempFolder folder;
    if (folder.path.empty()) return s.SkipWithError("no temporary folder");
    const std::string path = (folder.path / "Song.quorl").string();
    quorl_result result;
    for (auto _ : s) {
        quorl_save_job* job = nullptr;
        if (quorl_project_save_begin(project.get(), path.c_str(), &job, &result) != QUORL_STATUS_OK)
            return s.SkipWithError(result.message);
        s.PauseTiming();
        if (quorl_save_job_finish(job, &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        s.ResumeTiming();
    }
}
BENCHMARK(BM_SaveBeginCost)->Unit(benchmark::kMillisecond)->Iterations(40);

BENCHMARK_MAIN();
