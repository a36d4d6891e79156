// Undo and redo of one edit right after it, through the C interface: a fader move, a note
// added and a clip muted, on one track, on 64 tracks of 800 clips each and on 64 tracks with
// 51,200 notes. Each size's undo and redo print beside the same edit's commit in the same
// run; the target holds each to within 1.5x of its one-track cost. Outside the timing every
// undo must land on the state before the edit and every redo on the state the edit left, and
// the table counts the decodes and re-read records the walks needed. Each edit is made once
// on its own and once as a batch's step, as a client's history group makes it.

#include "bench/BenchFigures.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using bench::percentile;

constexpr int kRounds = 40;

struct Size {
    const char* name;
    int tracks;
    int clipsPerTrack;
    int notes; // in sources of 200 notes, one MIDI clip each, spread over the tracks
};

constexpr Size kSizes[] = {{"1 track", 1, 8, 200}, {"64 tracks x 800 clips", 64, 800, 200},
                           {"64 tracks, 51 200 notes", 64, 8, 51200}};

domain::ProjectState song(const Size& size) {
    using domain::EntityId;
    domain::ProjectState state;
    for (int t = 0; t < size.tracks; ++t) {
        domain::Track track;
        track.id = EntityId{"track-" + std::to_string(t + 1)};
        track.name = "Track " + std::to_string(t + 1);
        track.kind = domain::kTrackKindTrack;
        state.tracks.push_back(std::move(track));
        domain::AudioAsset asset{EntityId{"asset-" + std::to_string(t + 1)},
                                 "/media/take-" + std::to_string(t + 1) + ".wav", 48000, 2, 48000ull * 30};
        state.assets.push_back(asset);
        for (int c = 0; c < size.clipsPerTrack; ++c) {
            domain::AudioRegion region;
            region.id = EntityId{"clip-" + std::to_string(t + 1) + "-" + std::to_string(c + 1)};
            region.trackId = state.tracks.back().id;
            region.assetId = asset.id;
            region.start = 48000ull * 8 * static_cast<std::uint64_t>(c);
            region.length = 48000ull * 6;
            state.regions.push_back(std::move(region));
        }
    }
    for (int s = 0; s * 200 < size.notes; ++s) {
        domain::MidiSource source;
        source.id = EntityId{"source-" + std::to_string(s + 1)};
        source.lengthTicks = 3840 * 8;
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < 200; ++n) {
            domain::MidiNote note;
            note.id = EntityId{"note-" + std::to_string(s + 1) + "-" + std::to_string(n + 1)};
            note.pitch = static_cast<std::uint8_t>(36 + (n * 7) % 48);
            note.start = static_cast<std::uint64_t>(n) * 150;
            note.length = 120;
            notes.push_back(std::move(note));
        }
        state.midiSources.push_back(std::move(source));
        domain::MidiClip clip;
        clip.id = EntityId{"midi-clip-" + std::to_string(s + 1)};
        clip.trackId = state.tracks[static_cast<std::size_t>(s % size.tracks)].id;
        clip.sourceId = state.midiSources.back().id;
        clip.startTicks = 3840ull * 8 * static_cast<std::uint64_t>(s / size.tracks);
        clip.lengthTicks = 3840 * 8;
        state.midiClips.push_back(std::move(clip));
    }
    return state;
}

std::unique_ptr<quorl_project> open(const Size& size) {
    domain::ProjectState state = song(size);
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    // The media is not on disk; a session decodes each file once, so it counts as decoded.
    for (const domain::AudioAsset& asset : state.assets)
        project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    return project;
}

// The project's state as it stands: a copy shares what the state holds, so taking one reads
// the same few handles however big the song is.
domain::ProjectState held(quorl_project& project) {
    domain::ProjectState out;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) { out = state; });
    return out;
}

std::string text(const domain::ProjectState& state) {
    return adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
}

enum class Edit { fader, noteAdd, clipMute };
constexpr const char* kEditNames[] = {"fader edit", "note add", "clip mute"};

bool edit(quorl_project& project, Edit kind, int n, quorl_result& result) {
    const std::uint64_t base = project.service.revision();
    const std::string key = "bench-" + std::to_string(n);
    switch (kind) {
    case Edit::fader:
        return quorl_project_set_track_gain(&project, base, "track-1", -0.01 * (n + 1), key.c_str(), &result) ==
               QUORL_STATUS_OK;
    case Edit::noteAdd: {
        const std::string id = "added-" + std::to_string(n);
        const quorl_midi_note_input note{id.c_str(), 60, 100, static_cast<std::uint64_t>(n) * 7, 60};
        return quorl_project_write_midi_notes_with_slides(&project, base, "source-1", &note, nullptr, 1, nullptr, 0,
                                                          key.c_str(), &result) == QUORL_STATUS_OK;
    }
    case Edit::clipMute: {
        const char* clip = "clip-1-1";
        return quorl_project_set_clips_muted(&project, base, &clip, 1, n % 2 == 0, key.c_str(), &result) ==
               QUORL_STATUS_OK;
    }
    }
    return false;
}

// The edit as one step of a batch, as a client's history group makes it: the step is
// recorded when the batch ends.
bool batched(quorl_project& project, Edit kind, int n, quorl_result& result) {
    quorl_project_begin_batch(&project, kEditNames[static_cast<int>(kind)]);
    const bool made = edit(project, kind, n, result);
    quorl_result ended;
    return quorl_project_end_batch(&project, &ended) == QUORL_STATUS_OK && made;
}

struct Row {
    std::vector<double> commit, undo, redo;
    std::uint64_t decodes = 0, records = 0; // what the undos and redos read of the project text
};

// One edit, its undo and its redo, kRounds times; false (with a message) when a step failed
// or landed on another state. The states each step left are held (a copy shares what the
// state holds) and compared by their whole text once every round is timed: writing out a big
// song between two steps would leave the next one to run on caches the writing emptied, which
// the one-track song's short text does not, and the ratio would measure the check instead of
// the step.
bool measure(quorl_project& project, Edit kind, bool inBatch, Row& row) {
    struct States {
        domain::ProjectState before, after, undone, redone;
    };
    std::vector<States> rounds;
    rounds.reserve(kRounds);
    quorl_result result;
    for (int n = 0; n < kRounds; ++n) {
        States& states = rounds.emplace_back();
        states.before = held(project);
        const int key = static_cast<int>(kind) * 1000 + (inBatch ? 500 : 0) + n;
        bool edited = false;
        row.commit.push_back(bench::timedUs([&] {
            edited = inBatch ? batched(project, kind, key, result) : edit(project, kind, key, result);
        }) / 1000.0);
        if (!edited) return std::fprintf(stderr, "edit: %s\n", result.message), false;
        states.after = held(project);
        const interface::HistoryStates::Reads reads = project.historyStates.reads;
        row.undo.push_back(bench::timedUs([&] { quorl_project_undo(&project, &result); }) / 1000.0);
        if (result.status != QUORL_STATUS_OK) return std::fprintf(stderr, "undo failed: %s\n", result.message), false;
        states.undone = held(project);
        row.redo.push_back(bench::timedUs([&] { quorl_project_redo(&project, &result); }) / 1000.0);
        if (result.status != QUORL_STATUS_OK) return std::fprintf(stderr, "redo failed: %s\n", result.message), false;
        states.redone = held(project);
        row.decodes += project.historyStates.reads.decodes - reads.decodes;
        row.records += project.historyStates.reads.records - reads.records;
    }
    for (const States& states : rounds) {
        const std::string before = text(states.before), after = text(states.after);
        if (after == before) return std::fprintf(stderr, "the edit changed nothing\n"), false;
        if (text(states.undone) != before) return std::fprintf(stderr, "undo did not land before the edit\n"), false;
        if (text(states.redone) != after) return std::fprintf(stderr, "redo did not land on the edit\n"), false;
    }
    return true;
}

} // namespace

int main() {
    for (const bool inBatch : {false, true}) {
        Row rows[3][3]; // size, edit
        for (int s = 0; s < 3; ++s) {
            auto project = open(kSizes[s]);
            for (int e = 0; e < 3; ++e)
                if (!measure(*project, static_cast<Edit>(e), inBatch, rows[s][e])) return 1;
        }
        const char* how = inBatch ? " in a batch" : "";
        std::printf("%-26s %-22s %12s %12s %12s %18s\n", "p50 in ms", "", "commit", "undo", "redo",
                    "decodes / records");
        for (int s = 0; s < 3; ++s)
            for (int e = 0; e < 3; ++e)
                std::printf("%-26s %-22s %12.3f %12.3f %12.3f %8llu / %7llu\n", kSizes[s].name,
                            (std::string(kEditNames[e]) + how).c_str(), percentile(rows[s][e].commit, 0.5),
                            percentile(rows[s][e].undo, 0.5), percentile(rows[s][e].redo, 0.5),
                            static_cast<unsigned long long>(rows[s][e].decodes),
                            static_cast<unsigned long long>(rows[s][e].records));
        for (int s = 1; s < 3; ++s)
            for (int e = 0; e < 3; ++e)
                for (int step = 0; step < 2; ++step) {
                    const std::vector<double>& big = step == 0 ? rows[s][e].undo : rows[s][e].redo;
                    const std::vector<double>& one = step == 0 ? rows[0][e].undo : rows[0][e].redo;
                    const double value = percentile(big, 0.5), small = percentile(one, 0.5);
                    char baseline[128];
                    std::snprintf(baseline, sizeof baseline, "1 track %.3f ms, this edit's commit %.3f ms", small,
                                  percentile(rows[s][e].commit, 0.5));
                    bench::printFigure(std::string("UndoStep/") + kSizes[s].name,
                                       {std::string(step == 0 ? "undo of " : "redo of ") + kEditNames[e] + how, value,
                                        "ms", baseline, small > 0 ? value / small : 0, 1.5});
                }
    }
    return 0;
}
