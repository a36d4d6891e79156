// The studio's document controller's commands on the 64-track reference project, loaded
// through the engine bridge: moving 100 clips as one step (the command, its commit and the
// refresh that follows), and adding a track (one track is deleted first so the project stays
// under its 64-track limit; each added track is undone untimed), also split into the engine's
// own call and the refresh after it, which is the session's share.
// Also committing a built-in device's changed state (the settle commit: the capture, its
// commit and the refresh).
// Targets: moving 100 clips <= 16 ms; adding a track <= 5 ms; a plug-in state commit <= 5 ms.

#include "bench/StudioBenchFixture.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/ReferenceProject.h"

using namespace quorl;

namespace {

bench::Samples samples(bench::Samples::Unit::milliseconds, true);

struct Bench : bench::StudioSession {

    Bench() : StudioSession(bench::referenceProject()) {}
};

void BM_MoveHundredClips(benchmark::State& s) {
    Bench bench;
    const auto& clips = bench.session->state().audioClips.notes();
    if (clips.size() < 100) return s.SkipWithError("the reference project has fewer than 100 audio clips");
    std::set<std::string> moving;
    for (std::size_t i = 0; i < 100; ++i) moving.insert(clips[i * clips.size() / 100].id);
    std::int64_t offset = 4800;
    for (auto _ : s) {
        const std::size_t before = bench.session->history().size();
        samples.timed("move 100 clips", [&] { bench.session->clips().moveClips(moving, offset, 0, false, false); });
        if (bench.session->history().size() != before + 1) return s.SkipWithError("the move made no step");
        offset = -offset; // back and forth, so every move changes every clip
    }
}

void BM_AddTrack(benchmark::State& s) {
    Bench bench;
    const auto& tracks = bench.session->state().tracks.notes();
    if (!bench.session->tracks().removeTracks({tracks.back().id})) return s.SkipWithError("making room failed");
    for (auto _ : s) {
        std::optional<std::string> added;
        samples.timed("add track", [&] { added = bench.session->tracks().addTrack(studio::NewTrack::audio); });
        if (!added) return s.SkipWithError("the track was refused");
        s.PauseTiming();
        bench.session->undo();
        // The same addition split in two: the engine's call alone, then the session's refresh.
        samples.timed("engine's add call", [&] {
            (void)bench.session->engine().addTrack("split-track", "Split", studio::NewTrack::audio,
                                                   bench.session->state().revision);
        });
        samples.timed("refresh after it", [&] { bench.session->refresh(); });
        bench.session->undo();
        s.ResumeTiming();
    }
}

// A built-in compressor on the first track, its first parameter turned between commits as its
// window would, then the settle commit.
void BM_CommitPluginState(benchmark::State& s) {
    Bench bench;
    const auto& tracks = bench.session->state().tracks.notes();
    const auto& components = studio::PluginCatalogStore::shared().components();
    const auto compressor = std::find_if(components.begin(), components.end(), [](const studio::PluginComponent& c) {
        return c.identifier == "stock:effect:compressor";
    });
    if (tracks.empty() || compressor == components.end()) return s.SkipWithError("no track or no compressor");
    const auto id = bench.session->devices().addPlugin(*compressor, tracks.front().id, false);
    if (!id) return s.SkipWithError("the compressor was refused");
    const auto parameters = bench.session->engine().pluginParameters(*id, false);
    if (parameters.empty()) return s.SkipWithError("the compressor has no parameters");
    double value = 0.25;
    for (auto _ : s) {
        s.PauseTiming();
        value = value == 0.25 ? 0.75 : 0.25;
        bench.session->engine().setPluginParameter(*id, parameters.front().id, value);
        const std::size_t before = bench.session->history().size();
        s.ResumeTiming();
        samples.timed("plug-in state commit", [&] { bench.session->devices().commitPluginState(*id); });
        if (bench.session->history().size() != before + 1) return s.SkipWithError("the state made no step");
    }
}

} // namespace

BENCHMARK(BM_CommitPluginState)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_MoveHundredClips)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_AddTrack)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char** argv) {
    if (!bench::runCases(argc, argv)) return 1;

    std::printf("\nsession commands on the 64-track reference project (ms)\n");
    samples.print(22, 8, 4);
    std::printf("targets: move 100 clips <= 16, add track <= 5, plug-in state commit <= 5\n");
    return 0;
}
