#include "core/engine/ProjectEngine.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/RenderPlan.h"
#include "core/domain/Routing.h"
#include "core/engine/plans/MetronomeGrid.h"
#include "core/engine/plans/MidiPlan.h"
#include "core/engine/plans/TimelinePlan.h"
#include "core/engine/plans/AutomationPlanBuild.h"
#include "core/engine/plans/InsertPlanBuild.h"
#include "core/engine/plans/InstrumentTable.h"
#include "core/media/DecodeMedia.h"
#include "core/engine/SourceLayout.h"

namespace quorl::engine {

namespace {

// Hands the plan over. A plan the audio thread never took is taken back first and its
// fader changes go into this one, which the audio thread then takes in its place.
void handOver(ProjectEngine& engine, std::unique_ptr<audio::RenderPlan> plan) {
    auto& caches = engine.publicationCaches;
    if (std::unique_ptr<audio::RenderPlan> unseen = engine.outputEngine->reclaimRenderPlan()) {
        if (!audio::foldUnseenMixer(*unseen, *plan)) {
            // Too many changes for one batch: the whole mixer goes as a graph instead.
            auto graph = std::make_shared<audio::AudioGraphSnapshot>(caches.mixer);
            graph->revision = plan->revision;
            plan->graph = std::move(graph);
            plan->mixer.count = 0;
        }
    }
    audio::RenderPlan kept = *plan;
    // Streamed media at the playhead is resident before the audio thread can take the plan.
    if (!engine.mediaCacheFolder.empty()) engine.mediaStreamer.setPlan(plan->timeline);
    if (!engine.outputEngine->publishRenderPlan(std::move(plan))) throw std::bad_alloc();
    caches.renderPlan = std::move(kept);
}

// The entry of `target`, looked for first at `place`: a track list that did not change keeps
// every track at its place, so a publication finds each at once rather than scanning for it.
const audio::AudioGraphSnapshot::Track* mixerEntry(const audio::AudioGraphSnapshot& mixer, std::uint32_t target,
                                                   std::uint32_t place) {
    if (place < mixer.trackCount && mixer.tracks[place].target == target) return &mixer.tracks[place];
    for (std::uint32_t i = 0; i < mixer.trackCount; ++i)
        if (mixer.tracks[i].target == target) return &mixer.tracks[i];
    return nullptr;
}

// The graph step: the fader values that changed since the last plan, for the tracks it
// knew, go into the plan's mixer batch; a new track list (or `force`) also gives the plan
// a new graph and layout. False when a track has no runtime target; the plan then keeps
// the last graph, so the next publication tries again.
bool publishGraph(ProjectEngine& engine, const application::ProjectSnapshot& snapshot, bool force,
                  audio::RenderPlan& plan) {
    using realtime::RuntimeParameter;
    const domain::ProjectState& state = snapshot.state;
    auto& caches = engine.publicationCaches;
    if (state.tracks.size() > audio::AudioGraphSnapshot::kMaxTracks) return false;

    bool anySoloed = false;
    for (const domain::Track& track : state.tracks) anySoloed = anySoloed || track.soloed;

    audio::AudioGraphSnapshot graph{};
    graph.revision = snapshot.revision;
    graph.trackCount = static_cast<std::uint32_t>(state.tracks.size());
    graph.masterGainDb = state.masterGainDB;
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        const domain::Track& track = state.tracks[i];
        const std::optional<std::uint32_t> target = engine.bridge->targetFor(track.id);
        if (!target) return false;
        audio::AudioGraphSnapshot::Track& entry = graph.tracks[i];
        entry.target = *target;
        entry.gainDb = track.gainDB;
        entry.trimDb = 0.0;
        entry.muted = track.muted ? 1 : 0;
        entry.pan = track.pan;
        entry.soloSilenced = anySoloed && domain::isSoloMuted(state, track.id) ? 1 : 0;
    }

    realtime::RuntimeCommitBatch& batch = plan.mixer;
    batch.revision = snapshot.revision;
    batch.count = 0;
    bool fits = true;
    const auto add = [&](std::uint32_t target, RuntimeParameter parameter, double value) {
        if (batch.count == realtime::RuntimeCommitBatch::kMaxChanges) {
            fits = false;
            return;
        }
        batch.changes[batch.count++] = {target, parameter, value};
    };
    for (std::uint32_t i = 0; i < graph.trackCount; ++i) {
        const audio::AudioGraphSnapshot::Track& now = graph.tracks[i];
        const audio::AudioGraphSnapshot::Track* before = mixerEntry(caches.mixer, now.target, i);
        if (before == nullptr) continue;  // a new track arrives with the graph
        if (now.gainDb != before->gainDb) add(now.target, RuntimeParameter::Gain, now.gainDb);
        if (now.muted != before->muted) add(now.target, RuntimeParameter::Mute, now.muted != 0 ? 1.0 : 0.0);
        if (now.pan != before->pan) add(now.target, RuntimeParameter::Pan, now.pan);
        if (now.soloSilenced != before->soloSilenced)
            add(now.target, RuntimeParameter::SoloSilenced, now.soloSilenced != 0 ? 1.0 : 0.0);
    }
    if (graph.masterGainDb != caches.mixer.masterGainDb) add(0, RuntimeParameter::MasterGain, graph.masterGainDb);

    std::vector<foundation::EntityId> ids;
    ids.reserve(state.tracks.size());
    for (const domain::Track& track : state.tracks) ids.push_back(track.id);
    caches.mixer = graph;
    // Fader values of known tracks travel in the batch; only a new track list, or more
    // changes than one batch holds, needs a new graph.
    if (!force && fits && ids == caches.publishedTracks) return true;
    batch.count = 0;
    auto layout = std::make_shared<engine::SourceLayout>();
    layout->count = std::min(graph.trackCount, engine::SourceLayout::kMaxSlots);
    for (std::uint32_t i = 0; i < layout->count; ++i) layout->keys[i] = graph.tracks[i].target;
    plan.graph = std::make_shared<audio::AudioGraphSnapshot>(graph);
    plan.layout = std::move(layout);
    caches.publishedTracks = std::move(ids);
    return true;
}

std::vector<std::pair<std::string, const void*>> liveProcessorsOf(const ProjectEngine& engine) {
    std::vector<std::pair<std::string, const void*>> out;
    for (const auto& [id, processor] : engine.livePlugins) out.emplace_back(id, processor.get());
    for (const auto& [id, processor] : engine.trimProcessors) out.emplace_back(id, processor.get());
    return out;
}

ProjectEngine::PartInputs partInputsOf(const ProjectEngine& engine, const domain::ProjectState& state) {
    ProjectEngine::PartInputs in;
    in.tracks.reserve(state.tracks.size());
    for (const domain::Track& track : state.tracks) {
        domain::Track shape = track;
        shape.gainDB = 0.0;
        shape.pan = 0.0;
        shape.muted = false;
        shape.soloed = false;
        in.tracks.push_back(std::move(shape));
    }
    in.frozen = engine.publicationCaches.frozenTracks;
    in.clock = state.clock;
    in.assets = state.assets.version();
    in.regions = state.regions.version();
    in.midiClips = state.midiClips.version();
    in.midiSources = state.midiSources.version();
    in.processors = state.processors.version();
    in.automation = state.automation.version();
    in.sends = state.sends;
    in.macros = state.macros;
    in.processorsLive = liveProcessorsOf(engine);
    in.suspendedLanes = engine.suspendedLanes;
    if (const auto& preview = engine.routingPublication.sendLevelPreview)
        in.sendPreview.emplace(preview->sendId, preview->levelDb);
    if (const auto& preview = engine.clipSoundPreview)
        in.clipPreview.emplace(std::string(preview->clipId.value()), preview->gainDb, preview->fadeInFrames,
                               preview->fadeOutFrames);
    in.samplerPreview = {engine.instrumentPublication.previewProcessor, engine.instrumentPublication.previewPatch};
    in.imported = engine.importedRuntimes.size();
    in.trimPreviews = engine.trimPreviews;
    return in;
}

// A file without a folder that could tell of its absence.
constexpr std::uint32_t kNoFolder = static_cast<std::uint32_t>(-1);

bool known(std::uint64_t a, std::uint64_t b) { return a != 0 && a == b; }

// Whether the parts but the notes would be built alike from both.
bool sameParts(const ProjectEngine::PartInputs& a, const ProjectEngine::PartInputs& b) {
    return known(a.assets, b.assets) && known(a.regions, b.regions) && known(a.processors, b.processors) &&
           known(a.automation, b.automation) && a.clock == b.clock && a.tracks == b.tracks && a.frozen == b.frozen &&
           a.sends == b.sends && a.macros == b.macros && a.processorsLive == b.processorsLive &&
           a.suspendedLanes == b.suspendedLanes && a.sendPreview == b.sendPreview && a.clipPreview == b.clipPreview &&
           a.samplerPreview == b.samplerPreview && a.imported == b.imported &&
           a.trimPreviews == b.trimPreviews;
}

// Whether the notes would be built alike from both.
bool sameNotes(const ProjectEngine::PartInputs& a, const ProjectEngine::PartInputs& b) {
    return known(a.midiClips, b.midiClips) && known(a.midiSources, b.midiSources) && a.clock == b.clock &&
           a.tracks == b.tracks && a.frozen == b.frozen;
}

} // namespace

const timeline::AudioAsset* ProjectEngine::assetSamples(const foundation::EntityId& assetId) const {
    for (const ProjectEngine::ImportedRuntime& imported : importedRuntimes)
        if (imported.sourceId == assetId) return assetStore.find(imported.assetNumber);
    return nullptr;
}

adapters::WarpSourceLookup ProjectEngine::warpSources() const {
    return [this](const foundation::EntityId& assetId) -> adapters::WarpSource {
        for (const ProjectEngine::ImportedRuntime& imported : importedRuntimes)
            if (imported.sourceId == assetId)
                return {assetStore.find(imported.assetNumber), imported.fingerprint};
        return {};
    };
}

bool ProjectEngine::publishRealtime(const application::ProjectSnapshot& snapshot, bool force) {
    auto& caches = publicationCaches;
    caches.frozenTracks.clear();
    for (const domain::Track& track : snapshot.state.tracks)
        if (track.frozen) caches.frozenTracks.push_back(track.id);

    // The parts' steps put their parts into the draft; a step that throws leaves no draft
    // behind for later parts published on their own.
    caches.draft = std::make_unique<audio::RenderPlan>(caches.renderPlan);
    caches.draft->revision = snapshot.revision;
    caches.draft->mixer = {};
    caches.draft->mixer.revision = snapshot.revision;
    struct DraftGuard {
        std::unique_ptr<audio::RenderPlan>& draft;
        ~DraftGuard() { draft.reset(); }
    } guard{caches.draft};
    // A commit's plan keeps the parts whose inputs it did not change: a fader move builds
    // nothing but the fader values, a note edit the notes alone.
    ProjectEngine::PartInputs inputs = partInputsOf(*this, snapshot.state);
    std::optional<ProjectEngine::PartInputs> last = std::exchange(caches.partInputs, std::nullopt);
    const bool reuse = caches.reuseParts && !force && last.has_value();
    const bool keepParts = reuse && sameParts(*last, inputs);
    const bool keepNotes = reuse && sameNotes(*last, inputs);

    const bool graphOk = publishGraph(*this, snapshot, force, *caches.draft);
    const bool timelineOk = keepParts || publishTimeline(*this, snapshot);
    if (!keepNotes) publishMidi(*this, snapshot, reuse);
    if (!keepParts) {
        publishSamplers(*this, snapshot);
        publishAutomation(*this, snapshot);
        publishInstrumentPlugins(*this, snapshot);
        publishInserts(*this, snapshot);
    }
    updateMetronome(*this, snapshot.state.clock);
    handOver(*this, std::move(caches.draft));
    if (graphOk && timelineOk) {
        // The insert step makes the trim devices it needs: what it left is what comes next.
        inputs.processorsLive = liveProcessorsOf(*this);
        caches.partInputs = std::move(inputs);
    }
    return graphOk && timelineOk;
}

void ProjectEngine::placeRenderPart(const std::function<void(audio::RenderPlan&)>& place) {
    auto& caches = publicationCaches;
    if (caches.draft) {
        place(*caches.draft);
        return;
    }
    auto plan = std::make_unique<audio::RenderPlan>(caches.renderPlan);
    // No commit: no fader value changed, and the revision stays the last plan's.
    plan->mixer.count = 0;
    plan->mixer.revision = plan->revision;
    place(*plan);
    handOver(*this, std::move(plan));
}

bool ProjectEngine::prepareRuntime(const domain::ProjectState& state, std::uint64_t& undecodable) {
    // A state with the track ids of the last one prepared finds every target in place: a
    // history step registers nothing.
    const std::uint64_t tracksShape = state.tracks.shapeVersion();
    if (tracksShape == 0 || tracksShape != preparedTracks) {
        preparedTracks = 0;
        for (const domain::Track& track : state.tracks) {
            if (bridge->targetFor(track.id)) continue;
            const std::uint32_t target = nextRuntimeTarget++;
            if (!bridge->registerTarget(track.id, target)) return false;
        }
        preparedTracks = tracksShape;
    }
    // The project's new media decode in parallel (one file per core at a time); the assets
    // then join the store in project order, numbered as one after another would number them.
    // Known assets are found by id text: a walk through history asks this for every asset of
    // every state it reaches, so a pairwise search would grow with the square of the count.
    // Known assets stay known (the imported runtimes only grow), so a state with the asset ids
    // of the last one walked, and no asset known since, has only that walk's unknown assets to
    // look at: a history step costs the files that failed, not the song's assets. Of those, the
    // files that were absent from folders that show no change since need no look of their own:
    // a history step then costs a look at each of their folders.
    const std::uint64_t assetsShape = state.assets.shapeVersion();
    std::vector<PreparedAssets::Unknown> candidates;
    PreparedAssets& prepared = preparedAssets;
    // The last preparation's folders, and this step's look at each, taken before any file.
    std::vector<PreparedAssets::Folder> lastFolders;
    std::vector<media::FolderLook> looks;
    if (assetsShape != 0 && assetsShape == prepared.shape && importedRuntimes.size() == prepared.imported) {
        if (prepared.unknown.empty()) return true;
        const std::uint64_t version = state.assets.version();
        bool stayed = prepared.allAbsent;
        if (stayed && (version == 0 || version != prepared.version)) {
            for (const PreparedAssets::Unknown& candidate : prepared.unknown)
                stayed = stayed && candidate.path.native() == state.assets[candidate.place].path;
        }
        looks.reserve(prepared.folders.size());
        for (const PreparedAssets::Folder& folder : prepared.folders) {
            looks.push_back(media::lookAtFolder(folder.path));
            stayed = stayed && media::stillAbsent(folder.look, looks.back());
        }
        if (stayed) {
            undecodable += prepared.unknown.size();
            return true;
        }
        candidates = std::move(prepared.unknown);
        lastFolders = std::move(prepared.folders);
    } else {
        std::unordered_set<std::string_view> known;
        known.reserve(importedRuntimes.size());
        for (const ProjectEngine::ImportedRuntime& imported : importedRuntimes)
            known.insert(imported.sourceId.value());
        for (std::size_t i = 0; i < state.assets.size(); ++i)
            if (!known.contains(state.assets[i].id.value()))
                candidates.push_back({static_cast<std::uint32_t>(i), {}, {}});
    }
    prepared = {};
    // This step's folders by path: the last preparation's first, as just looked at, then each
    // other one looked at once, at the first file in it.
    std::vector<PreparedAssets::Folder> folders;
    std::unordered_map<std::string, std::uint32_t> folderPlaces;
    for (std::size_t i = 0; i < lastFolders.size(); ++i) {
        folderPlaces.emplace(lastFolders[i].path.native(), static_cast<std::uint32_t>(i));
        folders.push_back({lastFolders[i].path, looks[i]});
    }
    // The folder a file's absence is told by; none for a relative path, whose folder moves
    // with the current one.
    const auto folderOf = [&](const std::filesystem::path& path) -> std::uint32_t {
        if (!path.is_absolute()) return kNoFolder;
        std::filesystem::path parent = path.parent_path();
        const auto [place, added] = folderPlaces.emplace(parent.native(), static_cast<std::uint32_t>(folders.size()));
        if (added) {
            media::FolderLook look = media::lookAtFolder(parent);
            folders.push_back({std::move(parent), look});
        }
        return place->second;
    };
    std::vector<PreparedAssets::Unknown> unknown;
    std::vector<std::uint32_t> fresh;
    std::vector<std::filesystem::path> paths;
    std::vector<media::PredecodeStamp> stamps;
    std::vector<std::uint32_t> freshFolders;
    for (PreparedAssets::Unknown& candidate : candidates) {
        const std::string& stored = state.assets[candidate.place].path;
        const bool samePath = candidate.path.native() == stored;
        std::filesystem::path path = samePath ? std::move(candidate.path) : std::filesystem::path(stored);
        const std::uint32_t folder = folderOf(path);
        // An absent file stays absent while its folder looks as settled as it did before the
        // file was last found absent: its stamp stands without a look. Any other file is
        // looked at again, after its folder.
        const bool stays = samePath && candidate.absent && folder != kNoFolder &&
                           candidate.folder < lastFolders.size() &&
                           media::stillAbsent(lastFolders[candidate.folder].look, folders[folder].look);
        media::PredecodeStamp stamp;
        if (stays) {
            stamp = std::move(candidate.stamp);
        } else {
            ++mediaFileLooks;
            // The stamp of the last look stands in for a new key when the file looks as it did then.
            stamp = candidate.stamp.key.empty() ? media::predecodeStamp(path)
                                                : media::predecodeStamp(path, std::move(candidate.stamp));
        }
        // A file that failed as it is now fails again: counted, not read again.
        if (undecodableMedia.contains(stamp.key)) {
            ++undecodable;
            const bool absent = stamp.absent && folder != kNoFolder;
            unknown.push_back({candidate.place, std::move(path), std::move(stamp), folder, absent});
            continue;
        }
        fresh.push_back(candidate.place);
        paths.push_back(std::move(path));
        stamps.push_back(std::move(stamp));
        freshFolders.push_back(folder);
    }
    std::vector<media::MediaDecode> decodes =
        paths.empty() ? std::vector<media::MediaDecode>{}
                      : media::decodeMediaFiles(paths, stamps, media::PredecodedMediaStore::shared(),
                                                   mediaCacheFolder);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const domain::AudioAsset& asset = state.assets[fresh[i]];
        std::optional<media::DecodedWav>& decoded = decodes[i].wav;
        if (!decoded) {
            // Only the decoder's own verdict is kept; a decode cut short (memory) is tried again.
            const bool judged = !decodes[i].error.empty();
            if (judged) undecodableMedia.insert(stamps[i].key);
            ++undecodable;
            const bool absent = judged && stamps[i].absent && freshFolders[i] != kNoFolder;
            unknown.push_back({fresh[i], paths[i], std::move(stamps[i]), freshFolders[i], absent});
            continue;
        }
        const std::uint32_t number = nextAssetNumber++;
        timeline::AudioAsset samples;
        samples.number = number;
        samples.sampleRate = media::kMediaRateHz;
        samples.left = std::move(decoded->left);
        samples.right = std::move(decoded->right);
        samples.sampleBound = decoded->sampleBound;
        samples.streamed = std::move(decoded->streamed);
        // Made once per decode: renders of this source are cached under what names its content.
        const std::uint64_t fingerprint =
            decoded->fingerprint ? *decoded->fingerprint : adapters::sourceFingerprint(samples);
        if (samples.streamed) (void)mediaStreamer.start();
        if (!assetStore.add(std::move(samples))) return false;
        decodedMediaPaths.insert(asset.path);
        importedRuntimes.push_back({asset.id, number, std::move(decoded->points), fingerprint});
    }
    std::sort(unknown.begin(), unknown.end(),
              [](const PreparedAssets::Unknown& a, const PreparedAssets::Unknown& b) { return a.place < b.place; });
    // Only the folders of files still unknown are looked at again.
    std::vector<PreparedAssets::Folder> kept;
    std::vector<std::uint32_t> keptPlace(folders.size(), kNoFolder);
    bool allAbsent = true;
    for (PreparedAssets::Unknown& entry : unknown) {
        allAbsent = allAbsent && entry.absent;
        if (entry.folder == kNoFolder) continue;
        if (keptPlace[entry.folder] == kNoFolder) {
            keptPlace[entry.folder] = static_cast<std::uint32_t>(kept.size());
            kept.push_back(std::move(folders[entry.folder]));
        }
        entry.folder = keptPlace[entry.folder];
    }
    prepared = {assetsShape, state.assets.version(), importedRuntimes.size(), std::move(unknown), std::move(kept),
                allAbsent};
    return true;
}

} // namespace quorl::engine
