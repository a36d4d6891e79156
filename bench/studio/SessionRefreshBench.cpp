// The studio's document controller on the 64-track reference project with 10 000 history
// entries, loaded through the engine bridge: one fader-sized commit with its refresh (the
// whole round trip), the refresh's own share beside the engine's snapshot read, the history
// mirror's one-entry fast path at 1 000 and 10 000 entries, and a full history read.
// Targets: app-side refresh <= 2 ms; round trip <= 5 ms median and <= 10 ms p99; fast path
// <= 50 us and flat in history length; full read <= 20 ms.

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/ReferenceProject.h"
#include "core/interface/ProjectHandle.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"

#include <QTemporaryDir>

using namespace quorl;
using Clock = std::chrono::steady_clock;

namespace {

using quorl::bench::percentile;
using quorl::bench::cpuMs;

// Wall and processor time of one call, each kept under its own name.
std::map<std::string, std::vector<double>> samples;

template <class Work> double timed(const std::string& name, Work&& work) {
    const auto wall = Clock::now();
    const double cpu = cpuMs();
    work();
    const double cpuSpent = cpuMs() - cpu;
    samples[name].push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall).count());
    samples[name + " (cpu)"].push_back(cpuSpent);
    return cpuSpent;
}

// The reference project in an engine handle whose ledger holds `length` entries of fader
// moves (built through the ledger directly, so the default run stays short).
std::unique_ptr<quorl_project> referenceHandle(int length, std::string& track) {
    domain::ProjectState state = bench::referenceProject();
    track = std::string(state.tracks[3].id.value());
    auto handle = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    handle->ledger.emplace(handle->currentBody(), "Loaded", "system", 0);
    adapters::ProjectLedger& ledger = *handle->ledger;
    const std::vector<std::string> prior = ledger.headBody.toVector();
    quorl_result result{};
    if (quorl_project_set_track_gain(handle.get(), 0, track.c_str(), -1.0, "seed-1", &result) != QUORL_STATUS_OK)
        return nullptr;
    const adapters::LedgerHunk move = ledger.commits.back().hunks.at(0);
    const std::vector<std::string> before(prior.begin() + move.start, prior.begin() + move.start + move.removed);
    while (ledger.commits.size() + 2 <= static_cast<std::size_t>(length)) {
        ledger.commitChange(move.start, move.lines.size(), before, "Volume", "ui", 1);
        ledger.commitChange(move.start, before.size(), move.lines, "Volume", "ui", 1);
    }
    std::uint64_t revision = result.revision;
    int serial = 1;
    while (ledger.commits.size() < static_cast<std::size_t>(length)) {
        const std::string key = "seed-" + std::to_string(++serial);
        if (quorl_project_set_track_gain(handle.get(), revision, track.c_str(), -1.0 - 0.01 * serial, key.c_str(),
                                         &result) != QUORL_STATUS_OK)
            return nullptr;
        revision = result.revision;
    }
    return handle;
}

struct Bench {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    std::unique_ptr<studio::Session> session;
    std::string track;
    int serial = 0;

    explicit Bench(int length) {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        auto handle = referenceHandle(length, track);
        if (!handle) return;
        studio::SessionServices services{timers, timers, background, prompter, *preferences, {}, {}};
        services.makeEngine = [&handle](studio::MainThreadScheduler& scheduler) -> studio::EngineResult<studio::Engine> {
            studio::Engine::Loaded loaded;
            loaded.handle.reset(handle.release());
            auto opened = studio::Engine::adopt(std::move(loaded), scheduler);
            if (!opened) return opened.error();
            return std::move(opened.value().engine);
        };
        session = std::make_unique<studio::Session>(false, services);
    }

    studio::EngineResult<std::uint64_t> gainEdit(std::uint64_t revision) {
        const double gain = -0.01 * double(++serial % 997);
        return session->engine().run([&](const char* key, quorl_result* result) {
            return quorl_project_set_track_gain(session->engine().handle(), revision, track.c_str(), gain, key, result);
        });
    }
};

void BM_CommitRoundTrip(benchmark::State& s) {
    Bench bench(10'000);
    if (!bench.session) return s.SkipWithError("building the reference project failed");
    for (auto _ : s) {
        bool committed = false;
        timed("round trip", [&] {
            committed = bench.session->commit("Volume", "ui", [&](std::uint64_t r) { return bench.gainEdit(r); });
        });
        if (!committed) return s.SkipWithError("the commit was refused");
    }
}

// A commit made on the engine directly, then the refresh that follows it, and a second
// snapshot read of the same state alone.
void BM_Refresh(benchmark::State& s) {
    Bench bench(10'000);
    if (!bench.session) return s.SkipWithError("building the reference project failed");
    for (auto _ : s) {
        s.PauseTiming();
        if (!bench.gainEdit(bench.session->state().revision)) return s.SkipWithError("the edit was refused");
        s.ResumeTiming();
        // The whole refresh, the engine's snapshot read included, bounds the session's share.
        timed("refresh", [&] { bench.session->refresh(); });
        timed("snapshot read", [&] { benchmark::DoNotOptimize(bench.session->engine().snapshot()); });
    }
}

void BM_HistoryFastPath(benchmark::State& s) {
    Bench bench(int(s.range(0)));
    if (!bench.session) return s.SkipWithError("building the reference project failed");
    const std::string name = "fast path " + std::to_string(s.range(0));
    for (auto _ : s) {
        s.PauseTiming();
        if (!bench.gainEdit(bench.session->state().revision)) return s.SkipWithError("the edit was refused");
        s.ResumeTiming();
        timed(name, [&] { bench.session->refreshHistory(false); });
        s.PauseTiming();
        if (bench.session->historyEntriesRead() != 1) return s.SkipWithError("the fast path was not taken");
        bench.session->refresh(); // keeps the state's revision current for the next edit
        s.ResumeTiming();
    }
}

void BM_FullHistoryRead(benchmark::State& s) {
    Bench bench(10'000);
    if (!bench.session) return s.SkipWithError("building the reference project failed");
    for (auto _ : s) timed("full read", [&] { bench.session->refreshHistory(true); });
}

} // namespace

BENCHMARK(BM_CommitRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_HistoryFastPath)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_FullHistoryRead)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nsession on the 64-track reference project, 10 000 history entries (ms)\n");
    for (const auto& [name, values] : samples)
        std::printf("%-26s p50 %8.4f  p90 %8.4f  p99 %8.4f\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.9), percentile(values, 0.99));
    std::printf("targets: app-side refresh <= 2, round trip p50 <= 5 and p99 <= 10, fast path <= 0.05 and flat,"
                " full read <= 20\n");
    return 0;
}
