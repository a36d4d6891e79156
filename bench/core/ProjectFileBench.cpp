/*
 * Times the project text format in both directions on synthetic projects. Small builders make the
 * state, one large snapshot is built once and shared, and the benchmarks encode it, decode its
 * text, or compare two ways to fill an encode memo. Setup runs before each timed loop, so building
 * the project is not measured. Decode and memo runs check their results and end with an error
 * instead of reporting a time for failed work.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/adapters/ProjectFile.h"

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::application::ProjectSnapshot;
using quorl::foundation::EntityId;

namespace {

// A MIDI source of `noteCount` notes spread over its length, each with a short slide on
// every fourth note, and one controller lane.
MidiSource makeSource(const std::string& id, std::size_t noteCount) {
    MidiSource source;
    source.id = EntityId(id);
    source.lengthTicks = 960ull * 4 * 1024;
    auto& notes = source.notes.edit().notes;
    notes.reserve(noteCount);
    for (std::size_t i = 0; i < noteCount; ++i) {
        MidiNote note;
        note.id = EntityId(id + "-n" + std::to_string(i));
        note.channel = static_cast<std::uint8_t>(i % 16);
        note.pitch = static_cast<std::uint8_t>(36 + i % 60);
        // Velocity runs 1 to 127 and never reaches 0, which MIDI treats as a note-off.
        note.velocity = static_cast<std::uint8_t>(1 + i % 127);
        // Starts step by 120 ticks and wrap at 3,931,200, which is the length less 960. 2200 notes
        // never wrap; with 50000, note 32760 starts at 0 again. The latest start is 3,931,080, so
        // a 240-tick note still ends inside the source.
        note.start = (i * 120) % (source.lengthTicks - 960);
        note.length = 240;
        if (i % 4 == 0) note.bend = {{0, 0.0, 0.0}, {120, 1.5, 0.25}};
        notes.push_back(std::move(note));
    }
    ControllerLane modulation;
    modulation.controller = 1;
    // Values sweep 0 to 127 twice, staying in the 7-bit controller range; the last point is at
    // tick 244,800.
    for (std::uint64_t t = 0; t < 256; ++t) modulation.points.push_back({t * 960, static_cast<std::uint16_t>(t % 128), 0.0});
    source.controllers.push_back(std::move(modulation));
    return source;
}

// About 10 MB of project text: 64 tracks with two audio clips each and one MIDI source of
// 2200 notes each (the notes are most of the text, as in real projects).
ProjectState tenMegabyteProject() {
    ProjectState s;
    AudioAsset asset;
    asset.id = EntityId("audio-asset-1");
    asset.path = "/home/user/Music/Quorl/Recordings/take-1.wav";
    asset.frameCount = 48000ull * 600;
    s.assets.push_back(asset);
    for (int t = 0; t < 64; ++t) {
        Track track;
        track.id = EntityId("track-" + std::to_string(t));
        track.name = "Track " + std::to_string(t);
        track.gainDB = -0.1 * t;
        // Cycles through -0.33, 0 and 0.33 from track to track.
        track.pan = (t % 3 - 1) * 0.33;
        track.audioInput = 1;
        s.tracks.push_back(track);
        for (int r = 0; r < 2; ++r) {
            AudioRegion region;
            region.id = EntityId("region-" + std::to_string(t) + "-" + std::to_string(r));
            region.trackId = track.id;
            region.assetId = asset.id;
            // The two regions start at frames 0 and 480,000 and last 240,000 each, so they never
            // overlap on their track.
            region.start = 48000ull * 10 * r;
            region.length = 48000ull * 5;
            region.gainDB = -1.5;
            s.regions.push_back(region);
        }
        MidiSource source = makeSource("midi-source-" + std::to_string(t), 2200);
        MidiClip clip;
        clip.id = EntityId("midi-clip-" + std::to_string(t));
        clip.trackId = track.id;
        // The id and length must be read before the source is moved into the state below.
        clip.sourceId = source.id;
        clip.lengthTicks = source.lengthTicks;
        s.midiSources.push_back(std::move(source));
        s.midiClips.push_back(std::move(clip));
    }
    return s;
}

// The function-local static is built on the first call and reused by every later one, so all
// callers measure the same project. Call it before the timed loop, or the first call's
// construction would be counted.
const ProjectSnapshot& bigSnapshot() {
    static const ProjectSnapshot snapshot{1234, tenMegabyteProject()};
    return snapshot;
}

void BM_EncodeTenMegabytes(benchmark::State& state) {
    const ProjectSnapshot& snapshot = bigSnapshot();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = ProjectFile::encode(snapshot, nullptr);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EncodeTenMegabytes)->Unit(benchmark::kMillisecond);

void BM_DecodeTenMegabytes(benchmark::State& state) {
    const std::string text = ProjectFile::encode(bigSnapshot(), nullptr);
    for (auto _ : state) {
        auto result = ProjectFile::decode(text);
        if (!result.ok) {
            // SkipWithError does not leave the loop by itself, so the break has to follow it.
            state.SkipWithError(result.message.c_str());
            break;
        }
        // Must match the track count in tenMegabyteProject, which adds one MIDI source per track.
        if (result.state.midiSources.size() != 64) {
            state.SkipWithError("The decoded project does not hold its 64 MIDI sources.");
            break;
        }
        benchmark::DoNotOptimize(result.state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeTenMegabytes)->Unit(benchmark::kMillisecond);

// The commit memo an open leaves, filled from the text the project was decoded from
// (primeBody), beside the same memo made by encoding the state into an empty one, as an
// open did before: both timed in every iteration. The iteration time is the fill from the
// text; prime_per_encode is its share of the encode's time.
void BM_MemoFromTheDecodedText(benchmark::State& state) {
    const ProjectSnapshot& snapshot = bigSnapshot();
    const std::string text = ProjectFile::encode(snapshot, nullptr);
    // Drops the first two lines, keeping what follows the second newline: "a\nb\nc" gives "c".
    // With fewer than two newlines, npos + 1 wraps to 0 and the whole text is kept.
    const std::string body = text.substr(text.find('\n', text.find('\n') + 1) + 1);
    double encodeSeconds = 0.0;
    double primeSeconds = 0.0;
    for (auto _ : state) {
        // Both memos are new in each iteration, so neither side profits from entries left by an
        // earlier one. They are destroyed after the last clock reading, which keeps their teardown
        // out of both times.
        quorl::adapters::EncodeCache encoded;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ProjectFile::encodeBody(snapshot.state, encoded).data());
        const auto middle = std::chrono::steady_clock::now();
        quorl::adapters::EncodeCache primed;
        const bool ok = ProjectFile::primeBody(snapshot.state, body, primed);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("the written body did not fill the memo");
            break;
        }
        encodeSeconds += std::chrono::duration<double>(middle - start).count();
        primeSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
    }
    // At least 1, so the averages never divide by zero when no iteration was completed.
    const double runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["encode_ms"] = encodeSeconds / runs * 1e3;
    state.counters["prime_ms"] = primeSeconds / runs * 1e3;
    // For example, 10 ms of priming against 40 ms of encoding gives 0.25.
    state.counters["prime_per_encode"] = encodeSeconds > 0 ? primeSeconds / encodeSeconds : 0.0;
    state.counters["text_MB"] = static_cast<double>(body.size()) / 1e6;
}
// Manual time makes the library report the SetIterationTime values; otherwise the encode in the
// same iteration would count too.
BENCHMARK(BM_MemoFromTheDecodedText)->UseManualTime()->Unit(benchmark::kMillisecond);

// One source of N notes: the reader must stay linear in N.
void BM_DecodeOneMidiSource(benchmark::State& state) {
    ProjectState s;
    s.midiSources.push_back(makeSource("s", static_cast<std::size_t>(state.range(0))));
    const std::string text = ProjectFile::encode(ProjectSnapshot{1, s}, nullptr);
    for (auto _ : state) {
        auto result = ProjectFile::decode(text);
        if (!result.ok) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        if (result.state.midiSources.size() != 1) {
            state.SkipWithError("The decoded project does not hold its MIDI source.");
            break;
        }
        benchmark::DoNotOptimize(result.state);
    }
    state.SetComplexityN(state.range(0));
}
// The library fits the three sizes to a linear curve and reports the coefficient and the error of
// the fit. That error has to be read: a poor fit does not fail the run.
BENCHMARK(BM_DecodeOneMidiSource)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
