/*
 * Turns a scale into a complete project state in memory, with counts taken from the scale's fields
 * and values from loop indexes and constants. Entities refer to one another by id, and the later
 * loops copy those ids out of vectors filled earlier, so tracks and assets must be built before
 * the regions, clips, trims and lanes that use them. Asset paths are only strings here; no file is
 * opened.
 */
#pragma once

// The three project sizes the history benchmarks compare: 16 tracks (128 clips, 3 200
// notes), 64 tracks (512 clips, 12 800 notes) and four times the 64-track content on the
// same 64 tracks (2 048 clips, 51 200 notes). Same shapes as the reference project (a scale
// may give its MIDI sources more notes than the reference's 200 each), built
// deterministically so runs compare.

#include <cstdint>
#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::bench {

struct ProjectScale {
    const char* name;
    int tracks;          // buses are the last eighth
    // Multiplies assets, clips, MIDI sources and points per lane, but not tracks, trims, lanes or
    // the notes in a source.
    int contentFactor;   // clips, sources and lane points per track, times the reference
    int notesPerSource = 200;
};

inline constexpr ProjectScale kScales[] = {{"16 tracks", 16, 1}, {"64 tracks", 64, 1}, {"4x64 tracks", 64, 4}};

// The `r`th clip of a scaled project, on `track` and playing `asset` from `start` for `length`
// frames, with the reference's gain and fades and one of seven source offsets.
inline domain::AudioRegion scaledRegion(int r, const domain::EntityId& track, const domain::EntityId& asset,
                                        std::uint64_t start, std::uint64_t length) {
    domain::AudioRegion region;
    region.id = domain::EntityId{"audio-region-" + std::to_string(r + 1)};
    region.trackId = track;
    region.assetId = asset;
    region.start = start;
    // Clip 6 starts 28800 frames in and clip 7 at 0 again. With the 6 s length used below, the
    // furthest read ends at frame 316800, well inside a 30 s asset.
    region.sourceOffset = 4800ull * (r % 7);
    region.length = length;
    region.gainDB = -1.5;
    region.fadeIn = 480;
    region.fadeOut = 960;
    return region;
}

inline domain::ProjectState scaledProject(const ProjectScale& scale) {
    using domain::EntityId;
    const int tracks = scale.tracks;
    // Needs at least 8 tracks: with fewer this is 0, and the output routing below takes a
    // remainder by it. 64 tracks give 8 buses and 56 others.
    const int buses = tracks / 8;
    const int audioTracks = tracks - buses;
    const int assets = tracks * scale.contentFactor;
    const int regions = 8 * tracks * scale.contentFactor;
    const int sources = tracks * scale.contentFactor;
    const int notesPerSource = scale.notesPerSource;
    const int lanes = 2 * tracks;
    const int pointsPerLane = 32 * scale.contentFactor;
    // Ids count from one while the loops count from zero.
    const auto id = [](const char* prefix, int n) { return EntityId{std::string(prefix) + std::to_string(n + 1)}; };

    domain::ProjectState state;
    state.clock.tempoChanges = {{3840 * 16, 132.0, true}, {3840 * 32, 120.0, false}};
    for (int t = 0; t < tracks; ++t) {
        domain::Track track;
        const bool bus = t >= audioTracks;
        track.id = id(bus ? "bus-" : "track-", t);
        track.name = (bus ? "Bus " : "Track ") + std::to_string(t + 1);
        track.kind = bus ? domain::kTrackKindBus : domain::kTrackKindTrack;
        track.gainDB = -0.25 * t;
        track.pan = (t % 5 - 2) * 0.25;
        if (!bus) {
            // Names a bus that is pushed later in this loop, so the number must match the bus's
            // own index: with 64 tracks, track 0 goes to bus-57 and track 8 again to bus-57.
            track.output = id("bus-", audioTracks + t % buses);
            track.audioInput = t % 2 == 0 ? 1 : 0;
            track.notesInput = t % 2 == 1;
        }
        state.tracks.push_back(std::move(track));
    }
    for (int a = 0; a < assets; ++a)
        state.assets.push_back({id("audio-asset-", a), "/media/take-" + std::to_string(a + 1) + ".wav", 48000, 2,
                                48000ull * 30});
    // Clips are dealt round the non-bus tracks, one per round, each round 8 s later. At 6 s long
    // they leave 2 s gaps and never overlap on a track: with 56 such tracks, clip 56 returns to
    // the first track at 8 s.
    for (int r = 0; r < regions; ++r)
        state.regions.push_back(scaledRegion(r, state.tracks[r % audioTracks].id, state.assets[r % assets].id,
                                             48000ull * 8 * (r / audioTracks), 48000ull * 6));
    for (int s = 0; s < sources; ++s) {
        domain::MidiSource source;
        source.id = id("midi-source-", s);
        source.lengthTicks = 3840 * 8;
        auto& notes = source.notes.edit().notes;
        notes.reserve(notesPerSource);
        for (int n = 0; n < notesPerSource; ++n) {
            domain::MidiNote note;
            note.id = EntityId{"note-" + std::to_string(s + 1) + "-" + std::to_string(n + 1)};
            // Steps of 7 within 48 pitches visit each pitch from 36 to 83 once before repeating.
            note.pitch = static_cast<std::uint8_t>(36 + (n * 7) % 48);
            note.velocity = static_cast<std::uint8_t>(64 + n % 63);
            // Spreads the notes over 30000 of the source's 30720 ticks: 200 notes start 150 apart
            // and the last ends at 29970. The division is in integers, so above 30000 notes the
            // step becomes 0 and all would start together.
            note.start = static_cast<std::uint64_t>(n) * (30000 / notesPerSource);
            note.length = 120;
            notes.push_back(std::move(note));
        }
        source.controllers.push_back({1, {{0, 0, 0.0}, {3840, 127, 0.5}}});
        state.midiSources.push_back(std::move(source));

        domain::MidiClip clip;
        clip.id = id("midi-clip-", s);
        clip.trackId = state.tracks[s % audioTracks].id;
        // Read from the stored source, since the local one has been moved from.
        clip.sourceId = state.midiSources.back().id;
        // Clips on one track follow each other without a gap, as each round starts one source
        // length later.
        clip.startTicks = 3840ull * 8 * (s / audioTracks);
        clip.lengthTicks = 3840 * 8;
        state.midiClips.push_back(std::move(clip));
    }
    for (int t = 0; t < tracks; ++t) {
        domain::ProcessorInstance trim;
        trim.id = id("processor-", t);
        trim.trackId = state.tracks[t].id;
        trim.kind = domain::kProcessorKindTrim;
        trim.name = "Trim";
        trim.parameters.push_back({id("parameter-", t), "gain_db", -3.0});
        state.processors.push_back(std::move(trim));
    }
    for (int l = 0; l < lanes; ++l) {
        domain::AutomationLane lane;
        lane.id = id("automation-lane-", l);
        lane.trackId = state.tracks[l % tracks].id;
        // The first half of the lanes automates gain and the second half pan, so each track, buses
        // included, gets one of both: with 64 tracks, lanes 0 and 64 belong to track 0.
        lane.kind = l < tracks ? domain::kLaneTrackGain : domain::kLaneTrackPan;
        for (int p = 0; p < pointsPerLane; ++p)
            lane.points.push_back(
                {static_cast<std::uint64_t>(p) * 960, lane.kind == domain::kLaneTrackGain ? -6.0 : 0.1, 0.0});
        state.automation.push_back(std::move(lane));
    }
    return state;
}

} // namespace quorl::bench
