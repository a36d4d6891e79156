// Live input into the document controller: one live note (on and off) from the main-thread
// call to the engine's live queue, and the queued hop of a MIDI event from another thread to
// the main thread. Targets: live note <= 20 us median; hop p99 <= 1 ms.

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

// The engine's internals before Qt, whose `emit` keyword would rename their members.
#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"

#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace quorl;
using Clock = std::chrono::steady_clock;

namespace {

using quorl::bench::percentile;

// Samples in microseconds, appended by the benchmarks and read by main once they have run. The
// framework reports averages only, so each benchmark keeps its own samples for the percentiles.
std::vector<double> noteMicros, hopMicros;

// Member order matters: the session is declared after the timers, executor, prompter and
// preferences it is built from, so it is destroyed before them.
struct Bench {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    std::unique_ptr<studio::Preferences> preferences;
    std::unique_ptr<studio::Session> session;
    bool instrument = false;
    bool running = false;
    // Borrowed: the device itself is moved into the project handle, so this pointer is good only
    // while that handle lives.
    platform::ScriptedAudioDevice* device = nullptr;

    Bench() {
        preferences = std::make_unique<studio::Preferences>(folder.filePath("prefs.ini").toStdString());
        preferences->registerDefaults();
        // A scripted output device: the engine runs, and its live queue drains when a block is pumped.
        auto scripted = std::make_unique<platform::ScriptedAudioDevice>();
        // Taken before the move below, which leaves `scripted` null.
        device = scripted.get();
        // A lambda that captured the unique_ptr itself could not be copied; the shared holder
        // makes the factory copyable. The device can be handed over once only, as a second call
        // would find the holder empty.
        auto owned = std::make_shared<std::unique_ptr<platform::ScriptedAudioDevice>>(std::move(scripted));
        studio::SessionServices services{timers, timers, background, prompter, *preferences, {}, {}};
        services.makeEngine = [owned](studio::MainThreadScheduler& scheduler) -> studio::EngineResult<studio::Engine> {
            studio::Engine::Loaded loaded;
            loaded.handle.reset(new quorl_project(std::move(*owned)));
            auto opened = studio::Engine::adopt(std::move(loaded), scheduler);
            if (!opened) return opened.error();
            return std::move(opened.value().engine);
        };
        session = std::make_unique<studio::Session>(false, std::move(services));
        quorl_result result{};
        // A failed start is only recorded here; BM_LiveNote checks the flag and skips.
        running = quorl_project_engine_start(session->engine().handle(), &result) == QUORL_STATUS_OK;
        session->commit("Add Track", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_track_of_kind(session->engine().handle(), revision, "keys", "Keys", 2, key,
                                                       result);
            });
        });
        // An instrument, so each note goes all the way into the live queue.
        instrument = session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
            // The sampler goes onto track "keys", so the commit that adds the track has to come
            // first.
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_sampler(session->engine().handle(), revision, "keys", "sampler", "Sampler",
                                                 "v=1", key, result);
            });
        });
        studio::Selection selected;
        selected.trackIDs = {"keys"};
        selected.primaryTrackID = "keys";
        session->setSelection(selected);
    }
};

// Each iteration times one note on and its note off with its own clock, so no note is left
// sounding for the next pitch.
void BM_LiveNote(benchmark::State& s) {
    Bench bench;
    if (!bench.instrument || !bench.running) return s.SkipWithError("the engine or its sampler could not start");
    int pitch = 0;
    for (auto _ : s) {
        // At one record per call, 32 iterations queue 64 records between drains, well under the
        // 256. The wrap at 128 keeps the spacing, since 128 is a multiple of 32.
        if (pitch % 32 == 0) { // drain the live queue (256 records) outside the timing
            s.PauseTiming();
            bench.device->pump(64);
            s.ResumeTiming();
        }
        const auto start = Clock::now();
        bench.session->transport().liveNote(pitch, 100, true);
        bench.session->transport().liveNote(pitch, 0, false);
        // Half of the pair's time, so a pair of 12 us is stored as 6. The clock is read before
        // push_back runs, so growth of the vector stays out of the sample.
        noteMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2);
        pitch = (pitch + 1) % 128;
    }
}

// Every iteration starts a new thread, but the stored sample runs only from `sent` to the
// callback. The framework's own figure also holds the thread's start and join.
void BM_MidiHop(benchmark::State& s) {
    Bench bench;
    studio::Session* target = bench.session.get();
    for (auto _ : s) {
        std::atomic<bool> arrived{false};
        Clock::time_point sent;
        std::thread midi([&] {
            sent = Clock::now();
            const studio::MidiInput::Note note{60, 100, true, 0};
            // The note is captured by value because it is a local of the thread's function, which
            // may have returned before the callback runs.
            studio::deliverToSession(target, [&, note](studio::Session& session) {
                // Measured first, so the sample holds the hop and not the handling of the note.
                hopMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                session.transport().midiNote(note);
                // Set last: it ends the wait below, so by then the sample is stored and the note
                // has been handled.
                arrived = true;
            });
        });
        while (!arrived) QCoreApplication::processEvents();
        // The thread uses `arrived` and `sent` by reference, so it must end before they go out of
        // scope; destroying an unjoined std::thread would also end the program.
        midi.join();
        // Releases pitch 60, which the hop switched on, so the next round does not begin with it
        // held.
        bench.session->transport().liveNote(60, 0, false);
    }
}

} // namespace

// Fixed counts give the percentiles a known base: about 200 of 20000 live notes lie above p99, and
// about 20 of 2000 hops.
BENCHMARK(BM_LiveNote)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_MidiHop)->Unit(benchmark::kMicrosecond)->Iterations(2000);

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, as BM_MidiHop relies on processEvents to deliver the
    // queued calls.
    QCoreApplication application(argc, argv);
    studio::Session::setRunningTests(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nlive input (us)\n");
    std::printf("live note        p50 %8.2f  p99 %8.2f\n", percentile(noteMicros, 0.5), percentile(noteMicros, 0.99));
    std::printf("MIDI thread hop  p50 %8.2f  p99 %8.2f\n", percentile(hopMicros, 0.5), percentile(hopMicros, 0.99));
    // The targets are printed for the reader only; a missed one does not change the exit code.
    std::printf("targets: live note p50 <= 20; hop p99 <= 1000\n");
    return 0;
}
