#pragma once

// The project the clip method benchmarks run on: 64 tracks (the last eight buses) and 10 000
// placed audio clips, 2 000 of them on the first track, with the real method table over a
// session on the null audio device and one control client.

#include "bench/api/APIBenchRig.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/domain/ProjectState.h"

namespace quorl::bench {

inline domain::ProjectState clipHeavyProject() {
    using domain::EntityId;
    constexpr int tracks = 64;
    constexpr int buses = 8;
    constexpr int audioTracks = tracks - buses;
    constexpr int clips = 10000;
    constexpr int onFirst = 2000;
    domain::ProjectState state;
    for (int t = 0; t < tracks; ++t) {
        domain::Track track;
        const bool bus = t >= audioTracks;
        track.id = EntityId{(bus ? "bus-" : "track-") + std::to_string(t + 1)};
        track.name = (bus ? "Bus " : "Track ") + std::to_string(t + 1);
        track.kind = bus ? domain::kTrackKindBus : domain::kTrackKindTrack;
        state.tracks.push_back(std::move(track));
    }
    for (int a = 0; a < audioTracks; ++a)
        state.assets.push_back({EntityId{"audio-asset-" + std::to_string(a + 1)},
                                "/media/take-" + std::to_string(a + 1) + ".wav", 48000, 2, 48000ull * 60});
    std::vector<std::uint64_t> placed(audioTracks, 0);
    for (int c = 0; c < clips; ++c) {
        const int t = c < onFirst ? 0 : 1 + (c - onFirst) % (audioTracks - 1);
        domain::AudioRegion region;
        region.id = EntityId{"clip-" + std::to_string(c + 1)};
        region.trackId = state.tracks[t].id;
        region.assetId = state.assets[t].id;
        region.start = 48000ull * 2 * placed[t]++;
        region.length = 48000;
        state.regions.push_back(std::move(region));
    }
    return state;
}

struct ClipRig : APIRig {
    explicit ClipRig(const char* client) : APIRig(client, clipHeavyProject()) {}
    // The first `count` clips of the first track, in project order.
    std::vector<std::string> firstTrackClips(std::size_t count) const {
        std::vector<std::string> ids;
        for (const studio::AudioClip& clip : session->state().audioClips.notes())
            if (clip.trackID == "track-1" && ids.size() < count) ids.push_back(clip.id);
        return ids;
    }
    std::size_t clipCount() const { return session->state().audioClips.notes().size(); }
    // Takes the last step back, outside any timing.
    void undo() { session->undo(); }
};

} // namespace quorl::bench
