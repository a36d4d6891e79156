// The demo project and crash recovery on the main thread: the drum loop's render and WAV
// write, the whole demo build into a blank session (its refreshes included: the figure is an
// upper bound of the build's own share), and the main-thread share of a background autosave
// (starting the engine's save job, then the descriptor's durable write once it ends).
// Targets: drum render + write <= 30 ms; demo build <= 300 ms of main-thread time without
// refreshes; autosave in the background <= 5 ms of main-thread time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <time.h>

#include "bench/RenderedSound.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/session/documents/DemoSession.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace quorl::studio;

namespace {

// This thread's processor time in seconds: the machine is shared, so wall time would count
// what others ran.
double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Harness {
    QTemporaryDir folder;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Session> session;
    Harness() {
        ::setenv("XDG_DATA_HOME", folder.filePath("data").toStdString().c_str(), 1);
        preferences = std::make_unique<Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
    }
    void make() {
        session.reset();
        session = std::make_unique<Session>(false, SessionServices{timers, timers, background, prompter, *preferences, {}});
    }
};

void BM_DrumLoopRenderAndWrite(benchmark::State& state) {
    Harness harness;
    const MusicalClock clock(96.0, 4, 4, {});
    const std::string file = harness.folder.filePath("Demo Drums.wav").toStdString();
    // Every loop rendered must sound and equal the first.
    std::optional<quorl::bench::RenderedSound> first;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const auto loop = DemoSession::renderDrumLoop(clock);
        WaveWriter::write(loop.left, loop.right, 48000, file);
        state.SetIterationTime(cpuSeconds() - start);
        const auto sound = quorl::bench::soundOf(loop.left.data(), loop.right.data(), loop.left.size());
        if (!first) first = sound;
        const std::string problem = quorl::bench::soundProblem("The drum loop", sound, *first);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
}
BENCHMARK(BM_DrumLoopRenderAndWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DemoBuild(benchmark::State& state) {
    Harness harness;
    (void)DemoSession::writeDrumLoop(MusicalClock(96.0, 4, 4, {})); // rendered once, as after a first launch
    for (auto _ : state) {
        harness.make();
        const double start = cpuSeconds();
        DemoSession::build(*harness.session);
        state.SetIterationTime(cpuSeconds() - start);
    }
}
BENCHMARK(BM_DemoBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AutosaveInBackground(benchmark::State& state) {
    Harness harness;
    harness.make();
    DemoSession::build(*harness.session);
    int edit = 0;
    for (auto _ : state) {
        harness.session->tracks().setGain("track-demo-keys", -3.0 - double(++edit % 7));
        double spent = 0.0;
        double start = cpuSeconds();
        harness.session->autosave(true);
        spent += cpuSeconds() - start;
        while (harness.session->autosaving) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the job's own thread writes
            start = cpuSeconds();
            harness.timers.advance(std::chrono::milliseconds(10));
            spent += cpuSeconds() - start;
        }
        state.SetIterationTime(spent);
    }
}
BENCHMARK(BM_AutosaveInBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    Session::setRunningTests(true);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
