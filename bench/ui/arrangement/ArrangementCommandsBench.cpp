// The arrangement's bulk commands and their planning:
// - planning a repeat of 200 pieces up to the 64-copy cap with 200 cut copies to lengthen
//   (pure, no project);
// - muting all 64 tracks of the reference project as one step, and duplicating 32 of its
//   tracks as one step (the engine keeps at most 64 tracks, so 32 are removed first, untimed),
//   each with the refresh share reported apart;
// - the unused sources of a project of 2000 pooled sources and 64 sampler patches.
// Targets: plan <= 1 ms; muting or duplicating in one bulk command <= 250 ms; unused sources <= 1 ms.

#include "bench/StudioBenchFixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ReferenceProject.h"
#include "studio/model/notes/music/RepeatPattern.h"

using namespace quorl;

namespace {

bench::Samples samples;

struct Bench : bench::StudioSession {

    explicit Bench(domain::ProjectState project = bench::referenceProject()) : StudioSession(std::move(project)) {}
};

void BM_PlanRepeat(benchmark::State& s) {
    std::vector<studio::Clip> clips;
    for (int i = 0; i < 200; ++i) {
        studio::MidiClip clip;
        clip.id = "clip-" + std::to_string(i);
        clip.trackID = "track-" + std::to_string(i % 16);
        clip.startTicks = (i / 16) * 960;
        clip.lengthTicks = 960;
        clips.push_back(studio::Clip{clip});
    }
    const auto& clock = studio::MusicalClock::standard();
    auto pattern = studio::RepeatPattern::make(clips, clock);
    if (!pattern) return s.SkipWithError("no pattern");
    // An earlier run that ended inside copy 1 of every piece.
    pattern->filled = pattern->origin + pattern->step * 1.5;
    for (int p = 0; p < 200; ++p) pattern->cut.push_back({"cut-" + std::to_string(p), p, 1, 10.0});
    const std::int64_t until = clock.samplesForTicks(std::int64_t(pattern->origin + pattern->step * 100));
    std::size_t copies = 0;
    for (auto _ : s) {
        samples.timed("plan 200 pieces x 64 copies", [&] {
            const auto plan = pattern->plan(until, clock);
            copies = plan.copies.size();
            benchmark::DoNotOptimize(plan);
        });
    }
    s.counters["copies"] = double(copies);
}

void BM_MuteAllTracks(benchmark::State& s) {
    Bench bench;
    std::vector<std::string> ids;
    for (const auto& track : bench.session->state().tracks.notes()) ids.push_back(track.id);
    if (ids.size() < 64) return s.SkipWithError("the reference project has fewer than 64 tracks");
    ids.resize(64);
    for (auto _ : s) {
        const std::size_t before = bench.session->history().size();
        samples.timed("mute 64 tracks", [&] { bench.session->tracks().toggleMute(ids); });
        if (bench.session->history().size() != before + 1) return s.SkipWithError("the mute made no step");
        samples.timed("refresh share", [&] { bench.session->refresh(); });
    }
}

void BM_DuplicateTracks(benchmark::State& s) {
    Bench bench;
    std::vector<std::string> ids;
    for (const auto& track : bench.session->state().tracks.notes()) ids.push_back(track.id);
    if (ids.size() < 64) return s.SkipWithError("the reference project has fewer than 64 tracks");
    if (!bench.session->tracks().removeTracks(std::vector<std::string>(ids.begin() + 32, ids.end())))
        return s.SkipWithError("making room failed");
    ids.resize(32);
    for (auto _ : s) {
        const std::size_t before = bench.session->history().size();
        samples.timed("duplicate 32 tracks", [&] { bench.session->duplicateTracks(ids); });
        if (bench.session->history().size() != before + 1) return s.SkipWithError("the duplicate made no step");
        s.PauseTiming();
        bench.session->undo();
        s.ResumeTiming();
    }
}

void BM_UnusedSources(benchmark::State& s) {
    // The work behind the session's cache, uncached; the state is made here: 2000 sources, a clip for every other one, 64 patches naming
    // four sources each.
    Bench bench;
    studio::ProjectState state = bench.session->state();
    auto& sources = state.sources.edit().notes;
    auto& clips = state.audioClips.edit().notes;
    auto& devices = state.processors.edit().notes;
    sources.clear();
    clips.clear();
    for (int i = 0; i < 2000; ++i) {
        sources.push_back({"audio-source-" + std::to_string(i), "/tmp/s.wav", 2, 48000});
        if (i % 2 == 0) {
            studio::AudioClip clip;
            clip.id = "clip-" + std::to_string(i);
            clip.sourceID = sources.back().id;
            clips.push_back(clip);
        }
    }
    for (int p = 0; p < 64; ++p) {
        studio::Processor device;
        device.id = "sampler-" + std::to_string(p);
        std::string patch = "v=1";
        for (int z = 0; z < 4; ++z) patch += ";zone=src:audio-source-" + std::to_string(1 + 2 * (p * 4 + z)) + "|root:60";
        device.samplerPatch = patch;
        devices.push_back(device);
    }
    std::size_t unused = 0;
    for (auto _ : s) {
        samples.timed("unused sources (2000, 64 patches)", [&] { unused = studio::Clips::unusedSourcesOf(state).size(); });
    }
    s.counters["unused"] = double(unused);
}

} // namespace

BENCHMARK(BM_PlanRepeat)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_MuteAllTracks)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DuplicateTracks)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UnusedSources)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv) {
    if (!bench::runCases(argc, argv)) return 1;
    std::printf("\narrangement commands (ms)\n");
    samples.print(36, 8, 4);
    std::printf("targets: plan <= 1, mute or duplicate in one bulk command <= 250, unused sources <= 1\n");
    return 0;
}
