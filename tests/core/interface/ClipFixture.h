/*
 * Builds short in-memory audio sources and clips for the tests that derive from it. A sine is made
 * first, addSource registers it with the engine and then in the project state, and add commits a
 * clip that names that source by id on track "t". Sources and clips both go through apply, which
 * commits at the current revision, so calls can be chained without tracking revisions.
 */
#pragma once

// A handle on the scripted device with one audio track "t" and sources placed in its
// asset store as decoding leaves them, and clips committed through domain commands.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/domain/Commands.h"
#include "core/interface/CommitPath.h"
#include "tests/core/interface/EngineHandle.h"

class ClipFixture : public EngineHandle {
protected:
    void SetUp() override { addTrack("t"); }

    static quorl::timeline::AudioAsset sine(std::size_t frames, double hz, double level = 0.5, bool stereo = false) {
        quorl::timeline::AudioAsset asset;
        asset.sampleRate = 48000.0;
        for (std::size_t i = 0; i < frames; ++i)
            asset.left.push_back(
                static_cast<float>(level * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0)));
        if (stereo) asset.right = asset.left;
        return asset;
    }

    // A decoded source as an import leaves it: in the store, in the imported list with its
    // fingerprint and overview, and in the state.
    void addSource(const std::string& id, quorl::timeline::AudioAsset samples) {
        // One number ties the stored samples to the runtime entry pushed below, and the increment
        // keeps two sources apart.
        const std::uint32_t number = project->engine.nextAssetNumber++;
        samples.number = number;
        const std::uint64_t frames = samples.frames();
        const std::uint32_t channels = samples.right.empty() ? 1 : 2;
        std::vector<quorl::media::WaveformPoint> overview;
        // A point covers 256 frames of the left channel, the last one perhaps fewer: 600 frames
        // give points from 0, 256 and 512, the third over 88 frames.
        for (std::size_t first = 0; first < frames; first += 256) {
            // Starts inverted so that the first sample replaces both ends, given samples within -1
            // to 1.
            quorl::media::WaveformPoint point{1.0f, -1.0f};
            for (std::size_t f = first; f < std::min<std::size_t>(frames, first + 256); ++f) {
                point.min = std::min(point.min, samples.left[f]);
                point.max = std::max(point.max, samples.left[f]);
            }
            overview.push_back(point);
        }
        // Has to come before the move below gives the samples away; frames and channels are read
        // early for the same reason.
        const std::uint64_t fingerprint = quorl::adapters::sourceFingerprint(samples);
        ASSERT_TRUE(project->engine.assetStore.add(std::move(samples)));
        project->engine.importedRuntimes.push_back({quorl::domain::EntityId(id), number, std::move(overview), fingerprint});
        apply(quorl::domain::ImportAudioAsset{
            quorl::domain::AudioAsset{quorl::domain::EntityId(id), "/media/" + id + ".wav", 48000, channels, frames}});
    }

    static quorl::domain::AudioRegion clip(const std::string& id, const std::string& source, std::uint64_t start,
                                           std::uint64_t offset, std::uint64_t length) {
        quorl::domain::AudioRegion region;
        region.id = quorl::domain::EntityId(id);
        region.trackId = quorl::domain::EntityId("t");
        region.assetId = quorl::domain::EntityId(source);
        region.start = start;
        region.sourceOffset = offset;
        region.length = length;
        return region;
    }

    void apply(quorl::domain::Command command) {
        quorl_result applied{};
        // The counter makes a fresh key each time; a key used before would be replayed or refused
        // instead of committing.
        const quorl_status status = quorl::interface::commit(
            *project, quorl::interface::transaction(*project, revision(), "fixture-" + std::to_string(++keys), command),
            &applied);
        ASSERT_EQ(status, QUORL_STATUS_OK) << applied.message;
    }
    void add(quorl::domain::AudioRegion region) { apply(quorl::domain::AddAudioRegion{std::move(region)}); }

    quorl::domain::ProjectState state() const { return project->service.snapshot(project->principal).snapshot.state; }
    // The id must name a clip in s, since the lookup result is dereferenced, and s must be kept
    // alive while the reference is used.
    const quorl::domain::AudioRegion& region(const quorl::domain::ProjectState& s, const std::string& id) const {
        return *s.regions.find(quorl::domain::EntityId(id));
    }

    int keys = 0;
};
