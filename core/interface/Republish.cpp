#include "core/interface/Republish.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/audio/AudioGraphSnapshot.h"
#include "core/domain/Routing.h"
#include "core/interface/MetronomeGrid.h"
#include "core/interface/MidiPlan.h"
#include "core/interface/TimelinePlan.h"
#include "core/interface/plans/AutomationPlanBuild.h"
#include "core/interface/plans/InsertPlanBuild.h"
#include "core/interface/plans/InstrumentTable.h"
#include "core/interface/views/RegionViews.h"
#include "core/media/DecodeMedia.h"

namespace quorl::interface {

namespace {

std::atomic<detail::PublishHook> publishHook{nullptr};

// The graph step: false when the graph could not be queued; the published track list
// then stays as it was, so the next publication tries again.
bool publishGraph(quorl_project& project, const application::ProjectSnapshot& snapshot, bool force) {
    const domain::ProjectState& state = snapshot.state;
    std::vector<foundation::EntityId> ids;
    ids.reserve(state.tracks.size());
    for (const domain::Track& track : state.tracks) ids.push_back(track.id);

    auto& caches = project.publicationCaches;
    // Fader values of known tracks travel as parameter batches; only a new track list
    // needs a new graph.
    if (!force && ids == caches.publishedTracks) return true;
    if (state.tracks.size() > audio::AudioGraphSnapshot::kMaxTracks) return false;

    bool anySoloed = false;
    for (const domain::Track& track : state.tracks) anySoloed = anySoloed || track.soloed;

    audio::AudioGraphSnapshot graph{};
    graph.revision = snapshot.revision;
    graph.trackCount = static_cast<std::uint32_t>(state.tracks.size());
    graph.masterGainDb = state.masterGainDB;
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        const domain::Track& track = state.tracks[i];
        const std::optional<std::uint32_t> target = project.bridge->targetFor(track.id);
        if (!target) return false;
        audio::AudioGraphSnapshot::Track& entry = graph.tracks[i];
        entry.target = *target;
        entry.gainDb = track.gainDB;
        entry.trimDb = 0.0;
        entry.muted = track.muted ? 1 : 0;
        entry.pan = track.pan;
        entry.soloSilenced = anySoloed && domain::isSoloMuted(state, track.id) ? 1 : 0;
    }
    // A graph queued before a refused layout stays queued; the retry queues both again.
    if (!project.graphExchange.tryPublish(graph)) return false;
    if (!project.outputEngine->tryPublishSourceLayout(graph)) return false;
    caches.publishedTracks = std::move(ids);
    return true;
}

} // namespace

namespace detail {

void setPublishHook(PublishHook hook) noexcept {
    publishHook.store(hook, std::memory_order_release);
}

} // namespace detail

const timeline::AudioAsset* assetSamples(const quorl_project& project, const foundation::EntityId& assetId) {
    for (const quorl_project::ImportedRuntime& imported : project.importedRuntimes)
        if (imported.sourceId == assetId) return project.assetStore.find(imported.assetNumber);
    return nullptr;
}

adapters::WarpSourceLookup warpSources(const quorl_project& project) {
    return [&project](const foundation::EntityId& assetId) -> adapters::WarpSource {
        for (const quorl_project::ImportedRuntime& imported : project.importedRuntimes)
            if (imported.sourceId == assetId)
                return {project.assetStore.find(imported.assetNumber), imported.fingerprint};
        return {};
    };
}

bool republish(quorl_project& project, bool force) {
    if (!project.outputEngine->running()) {
        // While the engine is stopped only the region views, the click grid and the warp
        // renders follow the state: it is read in place rather than copied for them.
        std::optional<domain::MusicalClock> clock;
        bool viewsOk = false;
        if (!project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t revision) {
                (void)revision;
                viewsOk = regionsViewable(project, state);
                if (!viewsOk) return;
                clock = state.clock;
                // Only to get the renders started: engine start republishes with force. What
                // this drops is first missing from the next plan, which is what tags it.
                project.warpRenders.generation = project.publicationCaches.timelineGeneration + 1;
                project.warpRenders.prepare(state, warpSources(project));
            }))
            return false;
        if (!viewsOk) return false;
        if (detail::PublishHook hook = publishHook.load(std::memory_order_acquire)) hook();
        updateMetronome(project, *clock);
        return true;
    }
    application::SnapshotAccessResult access = project.service.snapshot(project.principal);
    if (!access.allowed) return false;
    if (detail::PublishHook hook = publishHook.load(std::memory_order_acquire)) hook();
    // A state whose clips name a missing track or source is not published.
    if (!regionsViewable(project, access.snapshot.state)) return false;
    updateMetronome(project, access.snapshot.state.clock);
    return publishRealtime(project, access.snapshot, force);
}

bool publishRealtime(quorl_project& project, const application::ProjectSnapshot& snapshot, bool force) {
    auto& caches = project.publicationCaches;
    caches.frozenTracks.clear();
    for (const domain::Track& track : snapshot.state.tracks)
        if (track.frozen) caches.frozenTracks.push_back(track.id);

    const bool graphOk = publishGraph(project, snapshot, force);
    const bool timelineOk = publishTimeline(project, snapshot);
    publishMidi(project, snapshot);
    publishSamplers(project, snapshot);
    publishAutomation(project, snapshot);
    publishInstrumentPlugins(project, snapshot);
    publishInserts(project, snapshot);
    return graphOk && timelineOk;
}

bool prepareRuntime(quorl_project& project, const domain::ProjectState& state, std::uint64_t& undecodable) {
    for (const domain::Track& track : state.tracks) {
        if (project.bridge->targetFor(track.id)) continue;
        const std::uint32_t target = project.nextRuntimeTarget++;
        if (!project.bridge->registerTarget(track.id, target)) return false;
    }
    // The project's new media decode in parallel (one file per core at a time); the assets
    // then join the store in project order, numbered as one after another would number them.
    // Known assets are found by id text: a walk through history asks this for every asset of
    // every state it reaches, so a pairwise search would grow with the square of the count.
    // Known assets stay known (the imported runtimes only grow), so a state whose asset ids
    // are those of one where every asset was known has nothing to decode.
    const std::uint64_t assetsShape = state.assets.shapeVersion();
    if (assetsShape != 0 && assetsShape == project.preparedAssetsShape) return true;
    std::unordered_set<std::string_view> known;
    known.reserve(project.importedRuntimes.size());
    for (const quorl_project::ImportedRuntime& imported : project.importedRuntimes)
        known.insert(imported.sourceId.value());
    std::vector<const domain::AudioAsset*> fresh;
    std::vector<std::filesystem::path> paths;
    std::vector<platform::PredecodeStamp> stamps;
    const std::uint64_t undecodableHere = undecodable;
    for (const domain::AudioAsset& asset : state.assets) {
        if (known.contains(asset.id.value())) continue;
        // A file that failed as it is now fails again: counted, not read again.
        platform::PredecodeStamp stamp = platform::predecodeStamp(asset.path);
        if (project.undecodableMedia.contains(stamp.key)) {
            ++undecodable;
            continue;
        }
        fresh.push_back(&asset);
        paths.emplace_back(asset.path);
        stamps.push_back(std::move(stamp));
    }
    std::vector<platform::MediaDecode> decodes =
        paths.empty() ? std::vector<platform::MediaDecode>{} : platform::decodeMediaFiles(paths, stamps);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const domain::AudioAsset& asset = *fresh[i];
        std::optional<adapters::DecodedWav>& decoded = decodes[i].wav;
        if (!decoded) {
            // Only the decoder's own verdict is kept; a decode cut short (memory) is tried again.
            if (!decodes[i].error.empty()) project.undecodableMedia.insert(std::move(stamps[i].key));
            ++undecodable;
            continue;
        }
        const std::uint32_t number = project.nextAssetNumber++;
        timeline::AudioAsset samples;
        samples.number = number;
        samples.sampleRate = platform::kMediaRateHz;
        samples.left = std::move(decoded->left);
        samples.right = std::move(decoded->right);
        // Made once per decode: renders of this source are cached under what names its content.
        const std::uint64_t fingerprint =
            decoded->fingerprint ? *decoded->fingerprint : adapters::sourceFingerprint(samples);
        if (!project.assetStore.add(std::move(samples))) return false;
        project.decodedMediaPaths.insert(asset.path);
        project.importedRuntimes.push_back({asset.id, number, std::move(decoded->points), fingerprint});
    }
    project.preparedAssetsShape = undecodableHere == undecodable ? assetsShape : 0;
    return true;
}

} // namespace quorl::interface
