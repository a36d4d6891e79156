// The publication of one commit's render plan on the 64-track project with 51 200 notes: a
// fader commit and a note edit, each published as a commit publishes (the parts its change left
// alone kept) beside the same publication with every part rebuilt, in turns in the same run.
// Targets: the fader commit's publication at most 0.2 of the rebuild's, the note edit's at most
// 0.5. Each publication is checked to carry its change, and the engine to play the last plan.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/ScaledProjects.h"
#include "core/application/ProjectSnapshot.h"
#include "core/audio/RenderPlan.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/plans/Republish.h"
#include "core/platform/NullAudioDevice.h"

using namespace quorl;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 12;

// The scaled project with every track's runtime target and every asset standing decoded (no
// media on disk: empty), as an engine start leaves them, and its whole plan handed over once.
std::unique_ptr<quorl_project> scaledHandle() {
    const domain::ProjectState state = bench::scaledProject({"64 tracks, 51 200 notes", 64, 4});
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    for (const domain::Track& track : state.tracks) project->bridge->registerTarget(track.id, project->nextRuntimeTarget++);
    for (const domain::AudioAsset& asset : state.assets)
        project->importedRuntimes.push_back({asset.id, project->nextAssetNumber++, {}});
    const application::RestoreResult restored = project->service.restore(project->principal, state);
    if (restored.status != 0) return nullptr;
    if (!interface::publishRealtime(*project, project->service.snapshot(project->principal).snapshot, true)) return nullptr;
    return project;
}

bool apply(quorl_project& project, domain::Command command, int n) {
    const application::ApplyResult applied = project.service.apply(
        interface::transaction(project, project.service.revision(), "bench-" + std::to_string(n), std::move(command)));
    return applied.status == 0;
}

// One publication of the committed state, timed; `reuse` as a commit publishes.
double publish(quorl_project& project, bool reuse) {
    const application::ProjectSnapshot snapshot = project.service.snapshot(project.principal).snapshot;
    project.publicationCaches.reuseParts = reuse;
    const double start = bench::wallMs();
    const bool ok = interface::publishRealtime(project, snapshot, false);
    const double took = bench::wallMs() - start;
    project.publicationCaches.reuseParts = false;
    return ok ? took : -1.0;
}

struct Turns {
    std::vector<double> kept, rebuilt;
    bool real = true;
};

void BM_CommitPublication(benchmark::State& state) {
    const bool notes = state.range(0) != 0;
    auto project = scaledHandle();
    if (!project) {
        state.SkipWithError("the scaled project was refused");
        return;
    }
    const domain::ProjectState song = project->service.snapshot(project->principal).snapshot.state;
    const domain::EntityId source = song.midiSources.begin()->id;
    const audio::RenderPlan& handed = project->publicationCaches.renderPlan;
    Turns turns;
    int n = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && turns.real; ++round) {
            for (int k = 0; k < kPerRound && turns.real; ++k) {
                for (const bool reuse : {true, false}) {
                    ++n;
                    const domain::Track& track = song.tracks[static_cast<std::size_t>(n) % song.tracks.size()];
                    const double gain = -0.5 - 0.01 * static_cast<double>(n);  // never the value before
                    domain::MidiNote note;
                    note.id = domain::EntityId("bench-note-" + std::to_string(n));
                    note.start = static_cast<std::uint64_t>(n) * 30;
                    note.length = 120;
                    const bool applied = notes ? apply(*project, domain::AddMidiNote{source, note}, n)
                                               : apply(*project, domain::SetTrackGain{track.id, gain}, n);
                    const auto clipsBefore = handed.timeline;
                    const auto notesBefore = handed.midi;
                    const std::size_t noteCount = notesBefore ? notesBefore->notes.size() : 0;
                    const double took = applied ? publish(*project, reuse) : -1.0;
                    // Real work: the plan carries the change, and the kept parts are the same objects.
                    bool carried = false;
                    if (notes) {
                        carried = handed.midi && handed.midi != notesBefore && handed.midi->notes.size() > noteCount;
                    } else {
                        const std::uint32_t target = *project->bridge->targetFor(track.id);
                        for (std::uint32_t i = 0; i < handed.mixer.count; ++i)
                            carried = carried || (handed.mixer.changes[i].target == target &&
                                                  handed.mixer.changes[i].value == gain);
                    }
                    const bool kept = (handed.timeline == clipsBefore) == reuse;
                    if (took < 0 || !carried || !kept) {
                        turns.real = false;
                        break;
                    }
                    (reuse ? turns.kept : turns.rebuilt).push_back(took);
                }
            }
        }
    }
    // The audio thread takes the last plan whole: one offline block plays its revision.
    std::vector<float> left(512), right(512);
    project->outputEngine->beginOffline();
    const bool rendered = project->outputEngine->renderOffline(512, left.data(), right.data(), 0.0) == 0 &&
                          project->outputEngine->renderedPlanRevision() == project->service.revision();
    project->outputEngine->endOffline();
    if (!turns.real || !rendered) {
        state.SkipWithError("a publication did not carry its change");
        return;
    }
    const double ours = bench::percentile(turns.kept, 0.5);
    const double rebuilt = bench::percentile(turns.rebuilt, 0.5);
    state.counters["kept_ms"] = ours;
    state.counters["rebuilt_ms"] = rebuilt;
    state.counters["ratio"] = ours / rebuilt;
    char baseline[96];
    std::snprintf(baseline, sizeof baseline, "every part rebuilt %.3g ms", rebuilt);
    bench::printFigure(notes ? "RenderPlan/note_edit_publish" : "RenderPlan/fader_commit_publish",
                       {notes ? "note edit's publication" : "fader commit's publication", ours, "ms", baseline,
                        ours / rebuilt, notes ? 0.5 : 0.2});
}
BENCHMARK(BM_CommitPublication)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
