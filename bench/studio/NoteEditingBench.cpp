// The document controller's note rewrite: 1000 selected notes of a 20 000-note MIDI source
// moved by one tick as one step (the command, its commit and the refresh that follows).
// Target: transforming 1000 selected notes <= 16 ms. The same write is also timed split into
// the engine's call and the session's refresh after it.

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

// Keyed by the label that is printed, so a new label gets its own row in the report. Rows come out
// in alphabetical order, not in the order measured.
std::map<std::string, std::vector<double>> samples;

void BM_TransformThousandNotes(benchmark::State& s) {
    QTemporaryDir folder;
    studio::FakeTimerService timers;
    studio::ManualExecutor background;
    studio::ScriptedPrompter prompter;
    studio::Preferences preferences(folder.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    studio::Session session(false, studio::SessionServices{timers, timers, background, prompter, preferences});

    // Notes start 240 ticks apart and last 120, so the last one ends at 19999 * 240 + 120 =
    // 4799880, inside the clip's 4800000 ticks even when moved by one.
    constexpr std::int64_t count = 20000;
    const auto track = session.tracks().addTrack(studio::NewTrack::instrument);
    if (!track) return s.SkipWithError("no track");
    const auto clip = session.notes().createMidiClip(*track, 0, count * 240, false);
    if (!clip) return s.SkipWithError("no clip");
    // Notes are written to the source behind the clip, so its ID is copied here for the direct
    // engine calls below.
    const std::string source = session.state().midiClip(*clip)->sourceID;
    std::vector<studio::NoteWrite> notes;
    // Pitches cycle through 36 to 83; note 50, for example, gets pitch 38 and starts at tick
    // 12000.
    for (std::int64_t i = 0; i < count; ++i)
        notes.push_back({"note-" + std::to_string(i), int(36 + i % 48), 100, i * 240, 120, std::nullopt});
    if (!session.commit("Notes", "ui", [&](std::uint64_t base) {
            return session.engine().writeNotes(source, notes, {}, base);
        }))
        return s.SkipWithError("the notes were refused");
    session.notes().openEditor(*clip);
    studio::Selection selection = session.selection();
    // Every 20th note, from note-0 to note-19980, so the selection spans the whole source instead
    // of one dense block.
    for (std::int64_t i = 0; i < count; i += count / 1000) selection.noteIDs.insert("note-" + std::to_string(i));
    session.setSelection(selection);
    // Guards the figure: with fewer notes resolved, the timing would look better than it is.
    if (session.notes().selectedNotes().size() != 1000) return s.SkipWithError("not 1000 selected notes");

    // Starts at +1 because note-0 sits at tick 0 and a first move of -1 would take it below zero.
    std::int64_t delta = 1;
    for (auto _ : s) {
        // The history must grow by exactly one entry; a refused move, or one split into several
        // steps, stops the benchmark.
        const std::size_t before = session.history().size();
        const auto wall = Clock::now();
        const double cpu = cpuMs();
        session.notes().transformSelectedNotes("Move Notes", [delta](studio::NoteWrite& w) { w.start += delta; });
        samples["transform 1000 notes (cpu)"].push_back(cpuMs() - cpu);
        samples["transform 1000 notes"].push_back(std::chrono::duration<double, std::milli>(Clock::now() - wall).count());
        if (session.history().size() != before + 1) return s.SkipWithError("the transform made no step");
        delta = -delta; // back and forth, so every step changes every note

        // The same rewrite split in two: the engine's call alone, then the session's refresh.
        s.PauseTiming();
        // Built before the CPU clock is read, so collecting the notes is not charged to the
        // engine. `delta` is already negated here: after a move of +1 these writes carry each
        // start minus 1, so they change every note again.
        std::vector<studio::NoteWrite> writes;
        for (const auto& n : session.notes().selectedNotes())
            writes.push_back({n.id, n.pitch, n.velocity, n.start + delta, n.length, std::nullopt});
        double engineCpu = cpuMs();
        (void)session.engine().writeNotes(source, writes, {}, session.state().revision);
        // The write went straight to the engine, past the session's commit, which leaves the
        // session's refresh as a separate cost to time next.
        samples["engine's write call (cpu)"].push_back(cpuMs() - engineCpu);
        engineCpu = cpuMs();
        session.refresh();
        samples["refresh after it (cpu)"].push_back(cpuMs() - engineCpu);
        // Takes back the direct write while the framework's timer is still paused, so the extra
        // step is not part of its figure.
        session.undo();
        s.ResumeTiming();
    }
}

} // namespace

// With 100 samples, p99 rests on the slowest one or two, so it swings far more between runs than
// p50.
BENCHMARK(BM_TransformThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nnote rewrite on a 20 000-note source (ms)\n");
    for (const auto& [name, values] : samples)
        std::printf("%-28s p50 %8.4f  p90 %8.4f  p99 %8.4f\n", name.c_str(), percentile(values, 0.5),
                    percentile(values, 0.9), percentile(values, 0.99));
    std::printf("target: transform 1000 notes <= 16\n");
    return 0;
}
