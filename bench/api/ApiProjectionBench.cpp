// The state object a client reads with "state.get", built and encoded, on a project of 64 tracks,
// 1,000 clips, 50,000 notes and 20,000 automation points (opened as a document would be):
// - the full object beside nlohmann building and dumping an object of the same shape from plain
//   vectors of the same data (target ratio <= 2);
// - the light object (notes as outlines, no takes, no automation) beside the same baseline
//   (target: at most 0.2 of the full object's ratio).

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIProjection.h"

using namespace quorl::studio;
using nlohmann::json;
namespace domain = quorl::domain;

namespace {

// The project is built in the domain form, opened by the session fixture and read back as the
// studio's state. The plain records are copied from that opened state, so the projection and the
// baseline work on the same tracks, clips, notes and points. Copying and opening happen before any
// timing; each timed call covers building the JSON, encoding it and freeing it. The counts below
// set the size of everything that is measured.
constexpr int trackCount = 64;
constexpr int audioClipCount = 500;
constexpr int midiClipCount = 500;
constexpr int notesPerSource = 100; // one source per MIDI clip: 50,000 notes
constexpr int laneCount = 100;
constexpr int pointsPerLane = 200; // 20,000 points

domain::ProjectState largeProject() {
    using domain::EntityId;
    // The prefix keeps kinds apart and the number keeps items of one kind apart, so no two ids
    // built here are equal and every reference below finds one target.
    const auto id = [](const char* prefix, int n) { return EntityId{std::string(prefix) + std::to_string(n)}; };
    domain::ProjectState song;
    song.clock.tempoChanges = {{3840 * 16, 132.0, true}, {3840 * 32, 120.0, false}};
    for (int t = 0; t < trackCount; ++t) {
        domain::Track track;
        track.id = id("track-", t);
        track.name = "Track " + std::to_string(t);
        // Gains fall from 0 dB on track 0 to -15.75 dB on track 63, so the encoder meets
        // fractional numbers too.
        track.gainDB = -0.25 * t;
        track.notesInput = t % 2 == 1;
        song.tracks.push_back(std::move(track));
    }
    for (int a = 0; a < 32; ++a)
        song.assets.push_back({id("asset-", a), "/media/take-" + std::to_string(a) + ".wav", 48000, 2, 48000ull * 30});
    for (int r = 0; r < audioClipCount; ++r) {
        domain::AudioRegion region;
        region.id = id("audio-", r);
        // Regions are dealt round the tracks and assets by remainder. Region 70 goes to track 6
        // with asset 6. Since 32 divides 64, all regions on one track share one asset.
        region.trackId = song.tracks[r % trackCount].id;
        region.assetId = song.assets[r % 32].id;
        // Whole division gives the slot on the track: region 70 is in slot 1 and starts at 8 *
        // 48000 = 384000. Slots are 8 seconds apart and regions last 6, so those on one track
        // never overlap.
        region.start = 48000ull * 8 * (r / trackCount);
        region.length = 48000ull * 6;
        region.fadeIn = 480;
        song.regions.push_back(std::move(region));
    }
    for (int s = 0; s < midiClipCount; ++s) {
        domain::MidiSource source;
        source.id = id("source-", s);
        source.lengthTicks = 3840 * 8;
        // This reference points into the source, so it must not be used once the source is moved
        // into the song below.
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < notesPerSource; ++n) {
            domain::MidiNote note;
            // The source number is part of the id because note numbers restart at 0 in every
            // source: note 7 of source 3 is "note-3-7".
            note.id = EntityId{"note-" + std::to_string(s) + "-" + std::to_string(n)};
            // Pitches stay within 36 to 83. As 7 and 48 share no factor, the steps reach all 48
            // pitches before one repeats; note 10 gives 70 % 48 = 22, so pitch 58.
            note.pitch = static_cast<std::uint8_t>(36 + (n * 7) % 48);
            // The remainder runs from 0 to 62, so velocity stays within 64 to 126, under the MIDI
            // limit of 127.
            note.velocity = static_cast<std::uint8_t>(64 + n % 63);
            // Notes leave a gap of 60 ticks between them. The last starts at 29700 and ends at
            // 29940, inside the source's 30720 ticks.
            note.start = static_cast<std::uint64_t>(n) * 300;
            note.length = 240;
            notes.push_back(std::move(note));
        }
        source.controllers.push_back({1, {{0, 0, 0.0}, {3840, 127, 0.5}}});
        song.midiSources.push_back(std::move(source));
        domain::MidiClip clip;
        clip.id = id("midi-", s);
        clip.trackId = song.tracks[s % trackCount].id;
        // The id is read from the stored source, since the local one has been moved from by now.
        clip.sourceId = song.midiSources.back().id;
        // Clips on a track follow each other without a gap: clip 64 is the second on track 0 and
        // starts at tick 30720, where clip 0 ends.
        clip.startTicks = 3840ull * 8 * (s / trackCount);
        clip.lengthTicks = 3840 * 8;
        song.midiClips.push_back(std::move(clip));
    }
    for (int l = 0; l < laneCount; ++l) {
        domain::AutomationLane lane;
        lane.id = id("lane-", l);
        lane.trackId = song.tracks[l % trackCount].id;
        // The first 64 lanes give each track one gain lane; lanes 64 to 99 go back to tracks 0 to
        // 35 as pan lanes. No track gets two lanes of one kind.
        lane.kind = l < trackCount ? domain::kLaneTrackGain : domain::kLaneTrackPan;
        for (int p = 0; p < pointsPerLane; ++p) lane.points.push_back({static_cast<std::uint64_t>(p) * 960, -6.0, 0.0});
        song.automation.push_back(std::move(lane));
    }
    return song;
}

// The same content as plain records, copied out before timing.
struct PlainNote {
    std::string id;
    int pitch, velocity;
    std::int64_t start, length;
};
// One record serves both kinds of clip. An audio clip leaves the tick fields at 0 and the notes
// empty; a MIDI clip leaves the name empty, and the baseline writes a name for audio only.
struct PlainClip {
    std::string id, trackID, sourceID, name;
    bool midi;
    // The first two are in samples, which the baseline divides by 48000 for seconds; the last two
    // are in ticks.
    std::int64_t start, length, startTicks, lengthTicks;
    std::vector<PlainNote> notes;
};
struct PlainPoint {
    std::int64_t tick;
    double value, curve;
};
struct PlainLane {
    std::string id, trackID;
    std::vector<PlainPoint> points;
};

struct Plain {
    std::vector<Track> tracks;
    std::vector<PlainClip> clips;
    std::vector<PlainLane> lanes;
};

// Each MIDI clip gets its own copy of its source's notes, so the baseline never has to look up a
// source while it is timed.
Plain plainOf(const ProjectState& state) {
    Plain plain;
    plain.tracks = std::vector<Track>(state.tracks.notes());
    for (const AudioClip& clip : state.audioClips.notes())
        plain.clips.push_back({clip.id, clip.trackID, clip.sourceID, clip.name, false, clip.start, clip.length, 0, 0, {}});
    for (const MidiClip& clip : state.midiClips.notes()) {
        // Ticks become samples at a fixed 25 a tick, with no regard to the tempo changes. Clip 64
        // at tick 30720 starts at sample 768000, which the baseline writes as 16 seconds.
        PlainClip out{clip.id, clip.trackID, clip.sourceID, "", true, clip.startTicks * 25, clip.lengthTicks * 25,
                      clip.startTicks, clip.lengthTicks, {}};
        // A clip whose source is not found stays in the list with no notes.
        if (const MidiSource* source = state.midiSource(clip.sourceID))
            for (const MidiNote& note : source->notes.notes())
                out.notes.push_back({note.id, note.pitch, note.velocity, note.start, note.length});
        plain.clips.push_back(std::move(out));
    }
    for (const AutomationLane& lane : state.automation.notes()) {
        PlainLane out{lane.id, lane.trackID, {}};
        for (const AutomationPoint& point : lane.points) out.points.push_back({point.tick, point.value, point.curve});
        plain.lanes.push_back(std::move(out));
    }
    return plain;
}

// nlohmann alone: an object of the state's shape from the plain records, then its text.
std::size_t baseline(const Plain& plain) {
    // Indexed by pitch % 12, so pitches must not be negative. Pitch 58 gives index 10 and octave
    // 58 / 12 - 1 = 3, "A♯3". The text must be UTF-8, or dump() throws.
    static const char* const names[] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    json tracks = json::array();
    for (const Track& track : plain.tracks) {
        json clips = json::array();
        // Every track scans all clips and keeps its own, 64,000 comparisons in all, and this
        // search counts in the baseline's time.
        for (const PlainClip& clip : plain.clips) {
            if (clip.trackID != track.id) continue;
            json object{{"id", clip.id},          {"trackId", clip.trackID}, {"kind", clip.midi ? "midi" : "audio"},
                        {"start", clip.start},    {"length", clip.length},   {"end", clip.start + clip.length},
                        {"startPosition", "1.1.1"}, {"startSeconds", clip.start / 48000.0}};
            object["sourceId"] = clip.sourceID;
            if (clip.midi) {
                object["startTicks"] = clip.startTicks;
                object["lengthTicks"] = clip.lengthTicks;
                object["offsetTicks"] = 0;
                object["linked"] = false;
                object["noteCount"] = clip.notes.size();
                json notes = json::array();
                for (const PlainNote& note : clip.notes)
                    notes.push_back({{"id", note.id},
                                     {"pitch", note.pitch},
                                     {"velocity", note.velocity},
                                     {"start", note.start},
                                     {"length", note.length},
                                     {"name", std::string(names[note.pitch % 12]) + std::to_string(note.pitch / 12 - 1)},
                                     {"timelineTick", note.start + clip.startTicks}});
                // Moved, as are the other nested values, because a copy would duplicate the whole
                // tree of notes and add to the time.
                object["notes"] = std::move(notes);
                // The array is spelled out because nlohmann reads a braced list of pairs that
                // start with strings as an object.
                object["controllers"] = json::array(
                    {{{"controller", 1}, {"name", "Mod Wheel"}, {"points", json::array({{{"tick", 0}, {"value", 0}, {"curve", 0.0}}})}}});
            } else {
                object["name"] = clip.name;
                object["sourceOffset"] = 0;
                object["sound"] = {{"gainDb", 0.0}, {"fadeIn", 480}, {"fadeOut", 0}, {"reversed", false}, {"transpose", 0.0}};
            }
            clips.push_back(std::move(object));
        }
        json lanes = json::array();
        for (const PlainLane& lane : plain.lanes) {
            if (lane.trackID != track.id) continue;
            json points = json::array();
            for (const PlainPoint& point : lane.points)
                points.push_back({{"tick", point.tick}, {"value", point.value}, {"curve", point.curve}});
            lanes.push_back({{"id", lane.id}, {"parameter", "gain"}, {"points", std::move(points)}});
        }
        tracks.push_back({{"id", track.id},
                          {"name", track.name},
                          {"kind", "track"},
                          {"color", nullptr},
                          {"colorIndex", 0},
                          {"input", {{"audio", "none"}, {"notes", track.input.notes}}},
                          {"gainDb", track.gainDB},
                          {"pan", track.pan},
                          {"muted", track.muted},
                          {"soloed", track.soloed},
                          {"audible", true},
                          {"output", nullptr},
                          {"frozen", false},
                          {"source", nullptr},
                          {"sends", json::array()},
                          {"devices", json::array()},
                          {"clips", std::move(clips)},
                          {"takes", json::array()},
                          {"automation", std::move(lanes)}});
    }
    const json state{{"revision", 1u}, {"tracks", std::move(tracks)}, {"sources", json::array()}};
    // Returning the length makes the caller depend on the finished text.
    return state.dump().size();
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    quorl::bench::StudioSession rig(largeProject());
    // A reference into the session, so the rig has to outlive its use.
    const ProjectState& state = rig.session->state();
    // Counted from the opened state and not from the constants, so the printed line shows what is
    // really measured.
    std::size_t notes = 0;
    for (const auto& [id, source] : state.midiSources.notes()) notes += source.notes.notes().size();
    std::size_t points = 0;
    for (const AutomationLane& lane : state.automation.notes()) points += lane.points.size();
    std::printf("project: %zu tracks, %zu clips, %zu notes, %zu automation points\n", state.tracks.notes().size(),
                state.audioClips.notes().size() + state.midiClips.notes().size(), notes, points);

    const Plain plain = plainOf(state);
    // Made once outside the rounds, so its construction is in none of the times.
    const APIProjection projection(*rig.session);
    APIProjection::Options light;
    light.notes = APIProjection::Notes::outline;
    light.takes = false;
    light.automation = false;

    // Each kind runs its rounds back to back: freeing the full object hands its pages back to the
    // system, and the first build after that pays for fresh pages whatever it builds.
    std::vector<double> full, lighter, plainTimes;
    // Adds up the text lengths and is printed at the end, so the compiler cannot drop the timed
    // work as unused.
    std::size_t sink = 0;
    // The work's temporaries die before it returns, so freeing the JSON tree and its text falls
    // inside the measured time.
    auto rounds = [&](std::vector<double>& times, const auto& work) {
        for (int round = 0; round < 9; ++round) {
            const auto start = std::chrono::steady_clock::now();
            sink += work();
            times.push_back(since(start));
        }
    };
    rounds(plainTimes, [&] { return baseline(plain); });
    // Empty braces leave the options at their defaults.
    rounds(full, [&] { return projection.state({}).dump().size(); });
    rounds(lighter, [&] { return projection.state(light).dump().size(); });
    const double f = quorl::bench::percentile(full, 0.5), l = quorl::bench::percentile(lighter, 0.5),
                 b = quorl::bench::percentile(plainTimes, 0.5);
    std::printf("state.get full: %.2f ms built and encoded; nlohmann from plain vectors %.2f ms; ratio %.2f (target <= 2)\n",
                f, b, f / b);
    // The baseline cancels out of the last figure: (l / b) / (f / b) is l / f. With times of 20, 3
    // and 10 ms for full, light and baseline, the ratios are 2.0 and 0.3, and the share is 0.15.
    std::printf("state.get light (outline, no takes, no automation): %.2f ms; ratio %.3f beside the same baseline, "
                "%.3f of the full one (target <= 0.2)\n",
                l, l / b, l / f);
    std::printf("(sink %zu)\n", sink);
    // Targets are only printed, so a ratio above one does not change the exit status.
    return 0;
}
