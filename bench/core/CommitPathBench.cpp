#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/ReferenceProject.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"

using namespace quorl;

namespace {

// A handle on the 64-track reference project with a root history entry, as a load
// leaves it.
std::unique_ptr<quorl_project> referenceHandle() {
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, bench::referenceProject()});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    return project;
}

template <typename MakeCommand>
void runCommits(benchmark::State& s, MakeCommand makeCommand) {
    auto project = referenceHandle();
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        const quorl_status status = interface::commit(
            *project, interface::transaction(*project, project->service.revision(), "bench-" + std::to_string(n),
                                             makeCommand(*project, n)),
            &result);
        if (status != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["history"] = static_cast<double>(project->ledger->commits.size());
    s.SetItemsProcessed(static_cast<std::int64_t>(n));
}

} // namespace

// The whole commit path of one fader move: apply in the project service, encode the
// project text with the encode cache, record the ledger commit. Target: well under 16 ms.
static void BM_CommitGainChange(benchmark::State& s) {
    const domain::EntityId track = bench::referenceProject().tracks[10].id;
    runCommits(s, [&](quorl_project&, std::uint64_t n) -> domain::Command {
        return domain::SetTrackGain{track, n % 2 == 0 ? -3.0 : -4.5};
    });
}
BENCHMARK(BM_CommitGainChange)->Unit(benchmark::kMillisecond);

// One note moved in one of the 64 MIDI sources: the other sources' text comes from the
// encode cache. Target: well under 16 ms.
static void BM_CommitNoteMove(benchmark::State& s) {
    const domain::MidiSource source = bench::referenceProject().midiSources[5];
    domain::MidiNote note = source.notes.notes()[3];
    const std::uint64_t home = note.start;
    runCommits(s, [&, note](quorl_project&, std::uint64_t n) mutable -> domain::Command {
        note.start = n % 2 == 0 ? home + 30 : home;
        return domain::UpdateMidiNote{source.id, note};
    });
}
BENCHMARK(BM_CommitNoteMove)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
