// The publication of one commit's render plan on the 64-track project with 51 200 notes: a
// fader commit and a note edit, each published as a commit publishes (the parts its change left
// alone kept) beside the same publication with every part rebuilt, in turns in the same run.
// Targets: the fader commit's publication at most 0.2 of the rebuild's, the note edit's at most
// 0.5. Each publication is checked to carry its change, and the engine to play the last plan.
//
// Then what a fresh engine's first render plan costs over its second (the first makes the
// engine's render state), each sample in a fresh process of this program as a process's first
// open is, beside the whole publication of the project an open publishes (64 tracks with 100
// clips each). Target: the extra at most 0.1 of that publication (medians of 9): the state
// costs what the plan needs, not its buffers' megabytes. The extra pages touched are printed
// beside; the engine is checked to play the project's plan.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdio.h>
#include <sys/resource.h>

#include "bench/BenchFigures.h"
#include "bench/ScaledProjects.h"
#include "core/application/ProjectSnapshot.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/SourceLayout.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/Publish.h"
#include "core/platform/NullAudioDevice.h"

using namespace quorl;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 12;

// The scaled project with every track's runtime target and every asset standing decoded (no
// media on disk: empty), as an engine start leaves them, and (with `publish`) its whole plan
// handed over once.
std::unique_ptr<quorl_project> scaledHandle(const bench::ProjectScale& scale = {"64 tracks, 51 200 notes", 64, 4},
                                            bool publish = true) {
    const domain::ProjectState state = bench::scaledProject(scale);
    auto project = std::make_unique<quorl_project>(std::make_unique<platform::NullAudioDevice>());
    for (const domain::Track& track : state.tracks) project->engine.bridge->registerTarget(track.id, project->engine.nextRuntimeTarget++);
    for (const domain::AudioAsset& asset : state.assets)
        project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    const application::RestoreResult restored = project->service.restore(project->principal, state);
    if (restored.status != 0) return nullptr;
    if (publish && !project->engine.publishRealtime(project->service.snapshot(project->principal).snapshot, true)) return nullptr;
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
    project.engine.publicationCaches.reuseParts = reuse;
    const double start = bench::wallMs();
    const bool ok = project.engine.publishRealtime(snapshot, false);
    const double took = bench::wallMs() - start;
    project.engine.publicationCaches.reuseParts = false;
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
    const audio::RenderPlan& handed = project->engine.publicationCaches.renderPlan;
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
                        const std::uint32_t target = *project->engine.bridge->targetFor(track.id);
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
    project->engine.outputEngine->beginOffline();
    const bool rendered = project->engine.outputEngine->renderOffline(512, left.data(), right.data(), 0.0) == 0 &&
                          project->engine.outputEngine->renderedPlanRevision() == project->service.revision();
    project->engine.outputEngine->endOffline();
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

long pagesTouched() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// One sample, in a process of its own as an open is, on a fresh handle: the engine's first
// render plan taken (which makes its render state) and a second one, each timed with its pages
// counted, then the project's whole publication twice, the second timed as the baseline, and
// one block played. False when a publication failed or the block did not play the plan.
struct FirstFigures {
    double firstMs = 0, secondMs = 0, firstPages = 0, secondPages = 0, wholeMs = 0;
};

bool firstPublication(FirstFigures& f) {
    auto project = scaledHandle(bench::kScales[1], false);
    if (!project) return false;
    engine::OutputEngine& engine = *project->engine.outputEngine;
    bool real = true;
    for (double* into : {&f.firstMs, &f.secondMs}) {
        const long pages = pagesTouched();
        const double start = bench::wallMs();
        real = real && engine.publishRenderPlan(std::make_unique<audio::RenderPlan>());
        *into = bench::wallMs() - start;
        (into == &f.firstMs ? f.firstPages : f.secondPages) = static_cast<double>(pagesTouched() - pages);
    }
    (void)engine.reclaimRenderPlan();
    const application::ProjectSnapshot snapshot = project->service.snapshot(project->principal).snapshot;
    real = real && project->engine.publishRealtime(snapshot, true);
    const double start = bench::wallMs();
    real = real && project->engine.publishRealtime(snapshot, true);
    f.wholeMs = bench::wallMs() - start;
    std::vector<float> left(512), right(512);
    engine.beginOffline();
    real = real && engine.renderOffline(512, left.data(), right.data(), 0.0) == 0 &&
           engine.renderedPlanRevision() == project->service.revision() &&
           project->engine.publicationCaches.renderPlan.layout && project->engine.publicationCaches.renderPlan.layout->count == 64;
    engine.endOffline();
    return real;
}

void BM_FirstPublication(benchmark::State& state) {
    constexpr int kProcesses = 9;
    const std::string command =
        "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --first-publication";
    std::vector<double> extra, extraPages, whole;
    bool real = true;
    for (auto _ : state) {
        for (int h = 0; h < kProcesses && real; ++h) {
            std::FILE* child = ::popen(command.c_str(), "r");
            FirstFigures f;
            real = child != nullptr && std::fscanf(child, "%lf %lf %lf %lf %lf", &f.firstMs, &f.secondMs, &f.firstPages,
                                                   &f.secondPages, &f.wholeMs) == 5;
            real = child != nullptr && ::pclose(child) == 0 && real;
            extra.push_back(f.firstMs - f.secondMs);
            extraPages.push_back(f.firstPages - f.secondPages);
            whole.push_back(f.wholeMs);
        }
    }
    if (!real) {
        state.SkipWithError("a publication failed or the engine did not play it");
        return;
    }
    const double ours = bench::percentile(extra, 0.5), base = bench::percentile(whole, 0.5);
    state.counters["first_extra_ms"] = ours;
    state.counters["first_extra_pages"] = bench::percentile(extraPages, 0.5);
    state.counters["whole_publication_ms"] = base;
    std::printf("the engine's first render plan in a fresh process costs %.3f ms (%.3f-%.3f) and %.0f pages more than "
                "its second; the project's whole publication %.3f ms\n",
                ours, *std::min_element(extra.begin(), extra.end()), *std::max_element(extra.begin(), extra.end()),
                bench::percentile(extraPages, 0.5), base);
    char baseline[96];
    std::snprintf(baseline, sizeof baseline, "the 64 tracks' whole publication %.3g ms", base);
    bench::printFigure("RenderPlan/first_plan_extra", {"first render plan's extra cost", ours, "ms", baseline,
                                                       base > 0 ? ours / base : 0.0, 0.1});
}
BENCHMARK(BM_FirstPublication)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--first-publication") {
        FirstFigures f;
        if (!firstPublication(f)) return 1;
        std::printf("%.4f %.4f %.0f %.0f %.4f\n", f.firstMs, f.secondMs, f.firstPages, f.secondPages, f.wholeMs);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
