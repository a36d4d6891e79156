// What one edit costs as the song grows: a fader edit, a note add, a clip mute and the undo of
// each through the real method table of a headless studio, on one track, 16 tracks, 64 tracks
// with 100 and 800 clips each, and 64 tracks with 12,800 and 51,200 notes. Each call is timed
// with the model views the window reads after it (the track rows and the selected clips), beside
// a read ("transport.get") through the same client in the same round; and the studio's own
// share, the refresh and the views after the same edit made on the engine directly. Every edit,
// undo and refresh is checked, outside the timing, to have taken effect.
// Target: each edit on every project within 1.5x the same edit on one track.

#include "bench/api/APIBenchRig.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/project/TrackSlice.h"

using namespace quorl;
using namespace quorl::studio;
using nlohmann::json;

namespace {

struct Shape {
    const char* name;
    int tracks;
    int clipsPerTrack;   // audio clips
    int midiSources;     // one MIDI clip each
    int notesPerSource;
};

// The one-track project is the baseline every row is held to.
constexpr Shape kShapes[] = {
    {"1 track", 1, 1, 1, 8},
    {"16 tracks", 16, 8, 16, 200},
    {"64 tracks x 100 clips", 64, 100, 64, 200},
    {"64 tracks x 800 clips", 64, 800, 64, 200},
    {"64 tracks, 12,800 notes", 64, 8, 64, 200},
    {"64 tracks, 51,200 notes", 64, 8, 256, 200},
};

domain::ProjectState project(const Shape& shape) {
    using domain::EntityId;
    const auto id = [](const char* prefix, int n) { return EntityId{std::string(prefix) + std::to_string(n + 1)}; };
    domain::ProjectState state;
    for (int t = 0; t < shape.tracks; ++t) {
        domain::Track track;
        track.id = id("track-", t);
        track.name = "Track " + std::to_string(t + 1);
        track.gainDB = -0.25 * t;
        state.tracks.push_back(std::move(track));
    }
    const int assets = shape.tracks;
    for (int a = 0; a < assets; ++a)
        state.assets.push_back({id("audio-asset-", a), "/media/take-" + std::to_string(a + 1) + ".wav", 48000, 2,
                                48000ull * 30});
    const int regions = shape.tracks * shape.clipsPerTrack;
    for (int r = 0; r < regions; ++r) {
        domain::AudioRegion region;
        region.id = id("audio-region-", r);
        region.trackId = state.tracks[r % shape.tracks].id;
        region.assetId = state.assets[r % assets].id;
        region.start = 48000ull * 8 * (r / shape.tracks);
        region.length = 48000ull * 6;
        region.gainDB = -1.5;
        state.regions.push_back(std::move(region));
    }
    for (int s = 0; s < shape.midiSources; ++s) {
        domain::MidiSource source;
        source.id = id("midi-source-", s);
        source.lengthTicks = 3840 * 8;
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < shape.notesPerSource; ++n) {
            domain::MidiNote note;
            note.id = EntityId{"note-" + std::to_string(s + 1) + "-" + std::to_string(n + 1)};
            note.pitch = static_cast<std::uint8_t>(36 + (n * 7) % 48);
            note.velocity = 100;
            note.start = static_cast<std::uint64_t>(n) * 120;
            note.length = 120;
            notes.push_back(std::move(note));
        }
        state.midiSources.push_back(std::move(source));
        domain::MidiClip clip;
        clip.id = id("midi-clip-", s);
        clip.trackId = state.tracks[s % shape.tracks].id;
        clip.sourceId = state.midiSources.back().id;
        clip.startTicks = 3840ull * 8 * (s / shape.tracks);
        clip.lengthTicks = 3840 * 8;
        state.midiClips.push_back(std::move(clip));
    }
    return state;
}

struct Rig : bench::APIRig {
    explicit Rig(const Shape& shape) : APIRig("bench", project(shape)) {}

    json call(const char* method, const json& params) {
        const auto outcome = server->methods().call(method, params, *client);
        if (!std::holds_alternative<json>(outcome)) {
            std::printf("%s failed: %s\n", method, std::get<APIError>(outcome).message.c_str());
            std::exit(1);
        }
        return std::get<json>(outcome);
    }
    // The call and the views the window reads after it.
    double timed(const char* method, const json& params) {
        const auto start = std::chrono::steady_clock::now();
        call(method, params);
        std::size_t read = session->slices().size();
        read += session->clips().selectedClips().size();
        const double spent = bench::msSince(start);
        if (read == 0) std::exit(2); // every project has tracks
        return spent;
    }
    // The studio's own share of an edit made on the engine directly: the refresh and the views.
    double refreshed() {
        const auto start = std::chrono::steady_clock::now();
        session->refresh();
        std::size_t read = session->slices().size();
        read += session->clips().selectedClips().size();
        const double spent = bench::msSince(start);
        if (read == 0) std::exit(2);
        return spent;
    }
};

enum Row { fader, faderUndo, noteAdd, noteUndo, clipMute, muteUndo, faderRefresh, noteRefresh, muteRefresh, readRow,
           rowCount };
constexpr const char* kRowNames[] = {"fader edit", "undo of the fader edit", "note add", "undo of the note add",
                                     "clip mute", "undo of the clip mute", "the studio's refresh after a fader edit",
                                     "the studio's refresh after a note add", "the studio's refresh after a clip mute"};

void fail(const char* what, const char* shape) {
    std::printf("%s did not take effect on %s\n", what, shape);
    std::exit(1);
}

std::vector<double> measure(const Shape& shape, int rounds) {
    Rig rig(shape);
    const ProjectState& state = rig.session->state();
    const std::string track = state.tracks.notes().back().id;
    const std::string clip = state.audioClips.notes().back().id;
    const MidiClip midi = state.midiClips.notes().back();
    // A selected clip, as after a click, so the selected-clips view has work.
    Selection selection = rig.session->selection();
    selection.clipIDs.insert(clip);
    rig.session->setSelection(selection);

    std::vector<std::vector<double>> samples(rowCount);
    for (int round = 0; round < rounds; ++round) {
        const double gain = -1.0 - 0.01 * (round % 50);
        samples[fader].push_back(rig.timed("track.update", {{"id", track}, {"gainDb", gain}}));
        if (rig.session->state().track(track)->gainDB != gain) fail("the fader edit", shape.name);
        samples[readRow].push_back(bench::timedUs([&] { rig.call("transport.get", json::object()); }) / 1000.0);
        samples[faderUndo].push_back(rig.timed("history.undo", json::object()));
        if (rig.session->state().track(track)->gainDB == gain) fail("the undo of the fader edit", shape.name);

        const auto notesIn = [&] { return rig.session->state().midiSource(midi.sourceID)->notes.notes().size(); };
        const std::size_t before = notesIn();
        json note = {{"id", "added-" + std::to_string(round)}, {"pitch", 60}, {"velocity", 90},
                     {"start", 240 * (round % 100)}, {"length", 120}};
        samples[noteAdd].push_back(
            rig.timed("midi.writeNotes", {{"clipId", midi.id}, {"notes", json::array({note})}}));
        if (notesIn() != before + 1) fail("the note add", shape.name);
        samples[noteUndo].push_back(rig.timed("history.undo", json::object()));
        if (notesIn() != before) fail("the undo of the note add", shape.name);

        samples[clipMute].push_back(rig.timed("clip.setMuted", {{"ids", json::array({clip})}, {"muted", true}}));
        if (!rig.session->state().audioClip(clip)->muted) fail("the clip mute", shape.name);
        samples[muteUndo].push_back(rig.timed("history.undo", json::object()));
        if (rig.session->state().audioClip(clip)->muted) fail("the undo of the clip mute", shape.name);

        // The same edits on the engine directly, each refresh timed alone, each put back untimed.
        Engine& engine = rig.session->engine();
        const auto base = [&] { return rig.session->state().revision; };
        const double kept = rig.session->state().track(track)->gainDB;
        if (!engine.setGain(track, gain, base()).ok()) fail("the direct fader edit", shape.name);
        samples[faderRefresh].push_back(rig.refreshed());
        if (rig.session->state().track(track)->gainDB != gain) fail("the refresh after the fader edit", shape.name);
        if (!engine.setGain(track, kept, base()).ok()) fail("putting the fader back", shape.name);
        rig.session->refresh();

        NoteWrite write;
        write.id = "direct-" + std::to_string(round);
        write.start = 240 * (round % 100);
        write.length = 120;
        if (!engine.writeNotes(midi.sourceID, {write}, {}, base()).ok()) fail("the direct note add", shape.name);
        samples[noteRefresh].push_back(rig.refreshed());
        if (notesIn() != before + 1) fail("the refresh after the note add", shape.name);
        if (!engine.writeNotes(midi.sourceID, {}, {write.id}, base()).ok()) fail("removing the note", shape.name);
        rig.session->refresh();

        if (!engine.setClipsMuted({clip}, true, base()).ok()) fail("the direct clip mute", shape.name);
        samples[muteRefresh].push_back(rig.refreshed());
        if (!rig.session->state().audioClip(clip)->muted) fail("the refresh after the clip mute", shape.name);
        if (!engine.setClipsMuted({clip}, false, base()).ok()) fail("unmuting the clip", shape.name);
        rig.session->refresh();
    }
    std::vector<double> medians;
    for (auto& row : samples) medians.push_back(bench::percentile(row, 0.5));
    return medians;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<std::vector<double>> table;
    for (const Shape& shape : kShapes) table.push_back(measure(shape, rounds));
    const std::vector<double>& one = table.front();
    for (std::size_t s = 0; s < table.size(); ++s) {
        const std::vector<double>& row = table[s];
        for (int r = 0; r < readRow; ++r) {
            bench::Figure figure;
            figure.name = std::string(kRowNames[r]) + " on " + kShapes[s].name;
            figure.value = row[r];
            figure.unit = "ms";
            char baseline[160];
            std::snprintf(baseline, sizeof baseline, "one track %.3f ms (read through the same client %.3f ms)",
                          one[r], row[readRow]);
            figure.baseline = baseline;
            figure.ratio = one[r] > 0 ? row[r] / one[r] : 0;
            figure.target = 1.5;
            bench::printFigure("edit cost", figure);
        }
    }
    return 0;
}
