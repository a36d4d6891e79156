#pragma once

// The reference project that the speed and memory benchmarks measure against: a large
// but realistic arrangement of 64 tracks (8 of them buses), 64 assets, 512 audio clips,
// 64 MIDI sources of 200 notes each with their clips, one trim per track and 128
// automation lanes of 32 points. Built deterministically, so runs compare.

#include <cstdint>
#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::bench {

inline domain::ProjectState referenceProject() {
    using domain::EntityId;
    constexpr int kTracks = 64;
    constexpr int kBuses = 8;
    constexpr int kAssets = 64;
    constexpr int kRegions = 512;
    constexpr int kSources = 64;
    constexpr int kNotesPerSource = 200;
    constexpr int kLanes = 128;
    constexpr int kPointsPerLane = 32;
    const auto id = [](const char* prefix, int n) { return EntityId{std::string(prefix) + std::to_string(n + 1)}; };

    domain::ProjectState state;
    state.clock.tempoChanges = {{3840 * 16, 132.0, true}, {3840 * 32, 120.0, false}};
    for (int t = 0; t < kTracks; ++t) {
        domain::Track track;
        const bool bus = t >= kTracks - kBuses;
        track.id = id(bus ? "bus-" : "track-", t);
        track.name = (bus ? "Bus " : "Track ") + std::to_string(t + 1);
        track.kind = bus ? domain::kTrackKindBus : domain::kTrackKindTrack;
        track.gainDB = -0.25 * t;
        track.pan = (t % 5 - 2) * 0.25;
        if (!bus) {
            track.output = id("bus-", kTracks - kBuses + t % kBuses);
            track.audioInput = t % 2 == 0 ? 1 : 0;
            track.notesInput = t % 2 == 1;
        }
        state.tracks.push_back(std::move(track));
    }
    for (int a = 0; a < kAssets; ++a) {
        state.assets.push_back({id("audio-asset-", a), "/media/take-" + std::to_string(a + 1) + ".wav", 48000, 2,
                                48000ull * 30});
    }
    const int audioTracks = kTracks - kBuses;
    for (int r = 0; r < kRegions; ++r) {
        domain::AudioRegion region;
        region.id = id("audio-region-", r);
        region.trackId = state.tracks[r % audioTracks].id;
        region.assetId = state.assets[r % kAssets].id;
        region.start = 48000ull * 8 * (r / audioTracks);
        region.sourceOffset = 4800ull * (r % 7);
        region.length = 48000ull * 6;
        region.gainDB = -1.5;
        region.fadeIn = 480;
        region.fadeOut = 960;
        state.regions.push_back(std::move(region));
    }
    for (int s = 0; s < kSources; ++s) {
        domain::MidiSource source;
        source.id = id("midi-source-", s);
        source.lengthTicks = 3840 * 8;
        auto& notes = source.notes.edit().notes;
        notes.reserve(kNotesPerSource);
        for (int n = 0; n < kNotesPerSource; ++n) {
            domain::MidiNote note;
            note.id = EntityId{"note-" + std::to_string(s + 1) + "-" + std::to_string(n + 1)};
            note.pitch = static_cast<std::uint8_t>(36 + (n * 7) % 48);
            note.velocity = static_cast<std::uint8_t>(64 + n % 63);
            note.start = static_cast<std::uint64_t>(n) * 150;
            note.length = 120;
            notes.push_back(std::move(note));
        }
        source.controllers.push_back({1, {{0, 0, 0.0}, {3840, 127, 0.5}}});
        state.midiSources.push_back(std::move(source));

        domain::MidiClip clip;
        clip.id = id("midi-clip-", s);
        clip.trackId = state.tracks[s % audioTracks].id;
        clip.sourceId = state.midiSources.back().id;
        clip.startTicks = 3840ull * 8 * (s / audioTracks);
        clip.lengthTicks = 3840 * 8;
        state.midiClips.push_back(std::move(clip));
    }
    for (int t = 0; t < kTracks; ++t) {
        domain::ProcessorInstance trim;
        trim.id = id("processor-", t);
        trim.trackId = state.tracks[t].id;
        trim.kind = domain::kProcessorKindTrim;
        trim.name = "Trim";
        trim.parameters.push_back({id("parameter-", t), "gain_db", -3.0});
        state.processors.push_back(std::move(trim));
    }
    for (int l = 0; l < kLanes; ++l) {
        domain::AutomationLane lane;
        lane.id = id("automation-lane-", l);
        lane.trackId = state.tracks[l % kTracks].id;
        lane.kind = l < kTracks ? domain::kLaneTrackGain : domain::kLaneTrackPan;
        for (int p = 0; p < kPointsPerLane; ++p) {
            lane.points.push_back({static_cast<std::uint64_t>(p) * 960, lane.kind == domain::kLaneTrackGain ? -6.0 : 0.1,
                                   0.0});
        }
        state.automation.push_back(std::move(lane));
    }
    return state;
}

} // namespace quorl::bench
