// The engine bridge's snapshot() of the 64-track reference project topped up to 20000 MIDI
// notes, opened from its project text: warm (every MIDI source unchanged since the last
// snapshot, so the notes cache serves them) and cold (a freshly opened engine, every note
// read). Targets: warm at most 2 ms, cold at most 16 ms (one display frame).

#include "bench/BenchFigures.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <time.h>

#include "bench/studio/EngineProjectText.h"
#include "bench/ReferenceProject.h"
#include "bench/ScratchFolderMain.h"
#include "studio/model/engine/Engine.h"

using namespace quorl;

namespace {

using quorl::bench::cpuMs;

// A floor rather than an exact size: a reference project that already holds this many notes is
// left as it is.
constexpr std::size_t kNotes = 20000;
// Also the iteration count of the cold benchmark. The two must stay equal, since a further
// iteration would come back to an engine whose notes have already been read.
constexpr int kColdEngines = 12;

bench::EngineProjectText project;
std::vector<double> warmMs;
std::vector<double> coldMs;
std::vector<double> warmCpuMs;
std::vector<double> coldCpuMs;

// Notes in the latest cold snapshot, not a sum over the iterations, so the printed figure can be
// compared with kNotes.
std::size_t notesRead = 0;

// Works on a vector copy of the sources and assigns it back at the end. It needs at least one
// source, because the rounds go on until the total is reached, and each source needs a length
// above zero for the remainder below.
domain::ProjectState referenceWithNotes() {
    domain::ProjectState state = bench::referenceProject();
    std::size_t total = 0;
    for (const auto& source : state.midiSources)
        total += source.notes.notes().size();
    // Spread the extra notes over the sources in turn, after the ones each already has.
    std::vector<domain::MidiSource> sources(state.midiSources.begin(), state.midiSources.end());
    for (std::size_t round = 0; total < kNotes; ++round) {
        for (auto& source : sources) {
            if (total >= kNotes)
                break;
            auto& notes = source.notes.edit().notes;
            domain::MidiNote note;
            // The running total grows with each note added, so no two extra notes share an id,
            // whichever source they land in.
            note.id = domain::EntityId("note-extra-" + std::to_string(total));
            // Pitches climb by one each round and stay within 36 to 83: round 0 gives 36, round 47
            // gives 83 and round 48 gives 36 again.
            note.pitch = static_cast<std::uint8_t>(36 + round % 48);
            // Places notes 12 ticks apart by the source's current note count, wrapping at its end.
            // In a source of 3840 ticks that holds 400 notes, 4800 wraps to 960.
            note.start = std::min<std::uint64_t>(source.lengthTicks - 1, notes.size() * 12 % source.lengthTicks);
            note.length = 1;
            notes.push_back(note);
            ++total;
        }
    }
    state.midiSources = std::move(sources);
    return state;
}

void BM_SnapshotWarm(benchmark::State& state) {
    auto engine = project.open();
    if (!engine) {
        state.SkipWithError("no project");
        return;
    }
    (void)engine->snapshot(); // fills the notes cache
    for (auto _ : state) {
        // The processor time is read outside the two clock reads, so the cost of reading it is not
        // part of the wall time.
        const double cpuStart = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        studio::ProjectState read = engine->snapshot();
        const auto end = std::chrono::steady_clock::now();
        warmCpuMs.push_back(cpuMs() - cpuStart);
        benchmark::DoNotOptimize(read);
        const double seconds = std::chrono::duration<double>(end - start).count();
        warmMs.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_SnapshotWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SnapshotCold(benchmark::State& state) {
    std::vector<std::unique_ptr<studio::Engine>> engines;
    // All engines are opened before the first iteration. One that fails to open is left out of the
    // vector, and the count check below then skips the whole case.
    for (int index = 0; index < kColdEngines; ++index)
        if (auto engine = project.open())
            engines.push_back(std::move(engine));
    if (engines.size() != kColdEngines) {
        state.SkipWithError("no project");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        // Takes a different engine each iteration, 0 to 11, so none has been asked for a snapshot
        // here before.
        studio::Engine& engine = *engines[next++ % engines.size()];
        const double cpuStart = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        studio::ProjectState read = engine.snapshot();
        const auto end = std::chrono::steady_clock::now();
        coldCpuMs.push_back(cpuMs() - cpuStart);
        // Counted after both end readings, so walking the notes adds to neither figure.
        notesRead = 0;
        for (const auto& [id, source] : read.midiSources.notes())
            notesRead += source.notes.notes().size();
        benchmark::DoNotOptimize(read);
        const double seconds = std::chrono::duration<double>(end - start).count();
        coldMs.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_SnapshotCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kColdEngines);

} // namespace

int main(int argc, char** argv) {
    return bench::runInScratchFolder(
        argc, argv,
        [](const std::filesystem::path& folder) { return project.write(folder, referenceWithNotes()); },
        [] {
            std::printf("\nEngine snapshot of the 64-track reference project, %zu notes read cold\n", notesRead);
            std::printf("%-8s %12s %12s %12s\n", "cache", "median ms", "cpu ms", "limit ms");
            // The wall and processor medians are taken separately, so the two figures in a row may
            // come from different iterations.
            std::printf("%-8s %12.3f %12.3f %12.1f\n", "warm", bench::percentile(warmMs, 0.5), bench::percentile(warmCpuMs, 0.5), 2.0);
            std::printf("%-8s %12.3f %12.3f %12.1f\n", "cold", bench::percentile(coldMs, 0.5), bench::percentile(coldCpuMs, 0.5), 16.0);
        });
}
