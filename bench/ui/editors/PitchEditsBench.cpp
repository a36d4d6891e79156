// Pitch editing on a long sung clip: listing the notes the pitch editor shows (3000 detected
// notes beside 3000 edits) and normalising a 3000-edit list in `setPitchEdits` (the list equals
// the clip's, so no step is made: the normalisation and comparison alone). The commit of a
// changed list, through the engine and the refresh after it, is shown beside them.
// Targets: pitchNotes <= 1 ms; setPitchEdits normalisation <= 1 ms.

#include "bench/StudioBenchFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace quorl;

namespace {

// Also sets the clip's length: 3000 notes at 1000 frames each make 3,000,000 frames, 62.5 s at the
// 48000 Hz written in the header.
constexpr int noteCount = 3000;
constexpr std::int64_t spacing = 1000; // a detected note, then an edit, every 1000 frames

// Shared by the three cases: each adds its timings under its own label, and main prints them once
// the cases have run.
bench::Samples samples(bench::Samples::Unit::milliseconds, true);

// A session with one imported clip that already holds the analysis and all the edits. A failed
// set-up returns early and leaves clipID empty, so a case has to check for that before it
// measures.
struct Bench : bench::StudioSession {
    std::string clipID;
    std::vector<studio::PitchEdit> edits;

    Bench() {
        const auto track = session->tracks().addTrack(studio::NewTrack::audio);
        const std::string file = folder.filePath("voice.wav").toStdString();
        writeTone(file, std::uint32_t(noteCount * spacing));
        if (!track || session->clips().importDecoded({file}, *track, 0) != 1) return;
        const auto& clips = session->state().audioClips.notes();
        if (clips.empty()) return;
        clipID = clips.front().id;

        studio::PitchAnalysis analysis;
        analysis.hop = 256;
        // One pitch value per whole hop: 3,000,000 / 256 gives 11718, the remainder dropped.
        analysis.notes.assign(std::size_t(noteCount * spacing / 256), 60.0f);
        for (int i = 0; i < noteCount; ++i) {
            const std::int64_t at = i * spacing;
            // The note covers at to at + 400 and the edit at + 500 to at + 900, so the two never
            // overlap. For i = 2 that is 2000–2400 and 2500–2900.
            analysis.found.push_back({at, at + 400, 60.0 + i % 5, 3.0, 10.0, 5.0});
            edits.push_back({at + 500, at + 900, 62.0, 1.0, 0.5, 1.0, 100});
        }
        // The analysis is keyed by the clip's source, while the edits below are keyed by the clip
        // itself.
        session->notes().setPitchAnalyses({{clips.front().sourceID, analysis}});
        // Stores the list that the normalising case later hands in again in another order.
        session->notes().setPitchEdits(clipID, edits, "Edit");
    }

    static void writeTone(const std::string& path, std::uint32_t frames) {
        std::ofstream out(path, std::ios::binary);
        const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The 36 header bytes that follow this size field, plus two bytes per mono sample.
        put32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        put32(16);
        put16(1);
        put16(1);
        put32(48000);
        put32(96000);
        put16(2);
        put16(16);
        out.write("data", 4);
        put32(frames * 2);
        // A ramp from -5000 to 4900 that repeats every 100 samples. The unsigned subtraction wraps
        // for the lower half, and the cast to 16 bits brings back the negative value.
        for (std::uint32_t i = 0; i < frames; ++i) put16(std::uint16_t(std::int16_t((i % 100) * 100 - 5000)));
    }
};

void BM_PitchNotes(benchmark::State& s) {
    Bench bench;
    const auto* clip = bench.session->state().audioClip(bench.clipID);
    if (clip == nullptr || clip->pitchEdits.size() != std::size_t(noteCount))
        return s.SkipWithError("the clip or its edits are missing");
    for (auto _ : s) {
        std::size_t listed = 0;
        samples.timed("pitchNotes", [&] { listed = bench.session->notes().pitchNotes(*clip).size(); });
        // 3000 detected notes and 3000 edits that don't overlap must list as 6000.
        if (listed != std::size_t(2 * noteCount)) return s.SkipWithError("unexpected note count");
    }
}

void BM_SetPitchEditsNormalise(benchmark::State& s) {
    Bench bench;
    if (bench.clipID.empty()) return s.SkipWithError("no clip");
    std::vector<studio::PitchEdit> shuffled = bench.edits;
    std::reverse(shuffled.begin(), shuffled.end()); // the sort has work to do
    for (auto _ : s) {
        bool committed = true;
        samples.timed("setPitchEdits (no step)",
                      [&] { committed = bench.session->notes().setPitchEdits(bench.clipID, shuffled, "Edit"); });
        // A true result means the list was taken as a change, so the time would include a commit.
        if (committed) return s.SkipWithError("an equal list made a step");
    }
}

void BM_SetPitchEditsCommit(benchmark::State& s) {
    Bench bench;
    if (bench.clipID.empty()) return s.SkipWithError("no clip");
    std::vector<studio::PitchEdit> changed = bench.edits;
    double shift = 1.0;
    for (auto _ : s) {
        // The first pass writes 2.0, the next 1.0, so no pass repeats the list before it, which
        // would make no step.
        shift = shift == 1.0 ? 2.0 : 1.0;
        for (auto& edit : changed) edit.shift = shift;
        samples.timed("setPitchEdits (commit)",
                      [&] { bench.session->notes().setPitchEdits(bench.clipID, changed, "Edit"); });
    }
}

} // namespace

// A fixed count keeps the library from rerunning a case to find one, which would build the costly
// session again.
BENCHMARK(BM_PitchNotes)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SetPitchEditsNormalise)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SetPitchEditsCommit)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) {
    if (!bench::runCases(argc, argv)) return 1;

    std::printf("\npitch editing with %d detected notes and %d edits (ms)\n", noteCount, noteCount);
    samples.print(32, 8, 4);
    std::printf("targets: pitchNotes <= 1, setPitchEdits normalisation <= 1\n");
    return 0;
}
