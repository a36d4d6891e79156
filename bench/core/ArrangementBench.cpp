// Arrangement edits on the 64-track reference project on a running engine, each committed
// and republished: 100 clip placements in one call and 1000 notes with pitch slides
// written in one call (target: under 16 ms each), beside a single committed gain change.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/core/RunningReference.h"

using namespace quorl;

namespace {

// Each case copies this into a counter beside its measured time. Nothing compares the two, so a
// slower run still succeeds.
constexpr double kFrameMs = 16.0;

// Returns the state by value, so a case can keep pointers into its own copy while later commits go
// on in the service.
domain::ProjectState stateOf(const quorl_project& project) {
    return project.service.snapshot(project.principal).snapshot.state;
}

void BM_PlaceClips(benchmark::State& s) {
    auto project = bench::runningReference();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const domain::ProjectState state = stateOf(*project);
    // These point into `state`, which must therefore stay alive and unchanged until the loop ends.
    std::vector<const domain::AudioRegion*> clips;
    // Takes the first 100 regions in container order, or all of them if there are fewer. The
    // "placements" counter reports the number really used.
    for (const domain::AudioRegion& clip : state.regions)
        if (clips.size() < 100) clips.push_back(&clip);
    std::vector<quorl_clip_placement> placements(clips.size());
    std::uint64_t n = 0;
    for (auto _ : s) {
        // Every call moves the clips somewhere else, so no call is a replay.
        for (std::size_t i = 0; i < clips.size(); ++i)
            placements[i] = {clips[i]->id.value().c_str(), clips[i]->trackId.value().c_str(),
                             clips[i]->start + (n % 2) * 480};
        quorl_result result;
        // `n` goes up only here, after the placements have used it, so each call gets a key of its
        // own.
        const std::string key = "place-" + std::to_string(n++);
        if (quorl_project_place_clips(project.get(), project->service.revision(), placements.data(), placements.size(),
                                      key.c_str(), &result) != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
    }
    s.counters["placements"] = static_cast<double>(placements.size());
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_PlaceClips)->Unit(benchmark::kMillisecond);

void BM_WriteNotesWithSlides(benchmark::State& s) {
    auto project = bench::runningReference();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const domain::ProjectState state = stateOf(*project);
    // Needs at least one MIDI source in the reference project.
    const domain::MidiSource& source = *state.midiSources.begin();
    // Keeps notes inside the source: with 3840 ticks the span is 3720, so the last possible start
    // is 3719 and a 100-tick note ends at 3819. A source of 200 ticks or fewer gets a span of 1,
    // putting every note at 0 and avoiding an unsigned wrap.
    const std::uint64_t span = source.lengthTicks > 200 ? source.lengthTicks - 120 : 1;
    constexpr std::size_t kNotes = 1000;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < kNotes; ++i) ids.push_back("bench-note-" + std::to_string(i));
    const quorl_pitch_point bend[] = {{0, 0.0, 0.0}, {60, 1.0, 0.25}};
    std::vector<quorl_midi_note_input> notes(kNotes);
    // All the slides share the one `bend` array, whose two points must outlive the calls.
    std::vector<quorl_note_slide> slides(kNotes, quorl_note_slide{bend, 2, 1});
    std::uint64_t n = 0;
    for (auto _ : s) {
        // The pitch changes with every call, so no call is a replay.
        for (std::size_t i = 0; i < kNotes; ++i)
            notes[i] = {ids[i].c_str(), static_cast<std::uint8_t>(48 + (i + n) % 24), 100, (i * 37) % span, 100};
        quorl_result result;
        const std::string key = "notes-" + std::to_string(n++);
        if (quorl_project_write_midi_notes_with_slides(project.get(), project->service.revision(),
                                                       source.id.value().c_str(), notes.data(), slides.data(),
                                                       kNotes, nullptr, 0, key.c_str(), &result) != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
    }
    s.counters["notes"] = static_cast<double>(kNotes);
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_WriteNotesWithSlides)->Unit(benchmark::kMillisecond);

// The single committed gain change the edits above are compared with.
void BM_GainChangeForComparison(benchmark::State& s) {
    auto project = bench::runningReference();
    if (!project) {
        s.SkipWithError("the reference project did not start");
        return;
    }
    const domain::ProjectState state = stateOf(*project);
    std::uint64_t n = 0;
    for (auto _ : s) {
        quorl_result result;
        // A track's next turn always brings another gain: with 64 tracks, track 0 gets -1 dB at
        // `n` = 0 and -5 dB at `n` = 64.
        const auto& track = state.tracks[n % state.tracks.size()];
        // The temporary key string lives until the call has returned, so its pointer holds for the
        // whole call.
        if (quorl_project_set_track_gain(project.get(), project->service.revision(), track.id.value().c_str(),
                                         -1.0 - static_cast<double>(n % 20), ("gain-" + std::to_string(n)).c_str(),
                                         &result) != QUORL_STATUS_OK) {
            s.SkipWithError(result.message);
            break;
        }
        ++n;
    }
    s.counters["frame_ms"] = kFrameMs;
}
BENCHMARK(BM_GainChangeForComparison)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
