/*
 * Turns a project snapshot into the table of clips the audio thread plays. publishTimeline enters
 * frozen tracks first, then the audible regions, each playing a finished render, its imported
 * asset, or an unstretched stretch of that asset. crossfadeJoins needs the final lengths and
 * fades, and it moves starts and offsets, so it runs after the table is filled and before the plan
 * is resolved and indexed. The finished plan then moves into the render plan as a shared const
 * object.
 */
#include "core/engine/plans/TimelinePlan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/TempoMap.h"
#include "core/domain/WarpMap.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {

constexpr double kPlanRateHz = 48000.0;
constexpr std::uint64_t kJoinFrames = 128;
// Each side of a join gives 128 frames, so the overlap is 256 frames and a fade of this length
// spans it exactly.
constexpr std::uint64_t kJoinFadeFrames = 256;
// A clip joined at both ends has room for a 256-frame fade-in and a 256-frame fade-out that do not
// meet.
constexpr std::uint64_t kMinJoinLength = 512;

using Clip = timeline::PlaybackPlan::Clip;

std::optional<std::uint32_t> importedNumber(const ProjectEngine& engine, const foundation::EntityId& assetId) {
    for (const ProjectEngine::ImportedRuntime& imported : engine.importedRuntimes)
        if (imported.sourceId == assetId) return imported.assetNumber;
    return std::nullopt;
}

const domain::AudioAsset* stateAsset(const domain::ProjectState& state, const foundation::EntityId& assetId) {
    for (const domain::AudioAsset& asset : state.assets)
        if (asset.id == assetId) return &asset;
    return nullptr;
}

bool contains(const std::vector<foundation::EntityId>& ids, const foundation::EntityId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Fades never reach past the clip, and the fade-out only fills what the fade-in leaves.
void setSound(Clip& entry, double gainDb, std::uint64_t fadeIn, std::uint64_t fadeOut) {
    // Decibels to linear amplitude: 0 dB gives 1.0, -20 dB gives 0.1.
    entry.gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    // The entry's length must be set by now. With length 1000, a fade-in of 800 and a fade-out of
    // 500, the fade-out becomes 200; clamping the fade-in first keeps the unsigned subtraction
    // from wrapping.
    entry.fadeIn = std::min(fadeIn, entry.length);
    entry.fadeOut = std::min(fadeOut, entry.length - entry.fadeIn);
}

} // namespace

void crossfadeJoins(std::span<Clip> clips, const timeline::AssetStore& assets) {
    std::vector<Clip*> order;
    order.reserve(clips.size());
    for (Clip& clip : clips) order.push_back(&clip);
    // Sorting pointers leaves the entries in place; stability keeps clips with equal track and
    // start in plan order.
    std::stable_sort(order.begin(), order.end(), [](const Clip* x, const Clip* y) {
        return x->trackKey != y->trackKey ? x->trackKey < y->trackKey : x->start < y->start;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        Clip& a = *order[i - 1];
        Clip& b = *order[i];
        if (a.trackKey != b.trackKey || a.loop != 0 || b.loop != 0) continue;
        // Only an exact touch counts, not a gap or an overlap. An earlier join moves a clip's
        // start back and lengthens it equally, so its end still matches here.
        if (a.start + a.length != b.start) continue;
        const timeline::AudioAsset* source = assets.find(a.asset);
        if (source == nullptr) continue;
        // The later clip grows backwards, so it needs 128 earlier frames both in its source and on
        // the timeline; this also keeps the subtractions below from wrapping.
        if (b.sourceOffset < kJoinFrames || b.start < kJoinFrames) continue;
        if (a.length < kMinJoinLength || a.sourceOffset + a.length + kJoinFrames > source->frames()) continue;
        if (b.length < kMinJoinLength) continue;
        // With a at 0, length 1000, and b at 1000, source offset 500: a now ends at 1128 and b
        // starts at 872, offset 372, its end unchanged.
        a.length += kJoinFrames;
        a.fadeOut = std::max(a.fadeOut, kJoinFadeFrames);
        b.start -= kJoinFrames;
        b.sourceOffset -= kJoinFrames;
        b.length += kJoinFrames;
        b.fadeIn = std::max(b.fadeIn, kJoinFadeFrames);
    }
}

bool publishTimeline(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    auto& caches = engine.publicationCaches;
    // 1024 entries are too large for the stack of every caller.
    auto plan = std::make_unique<timeline::PlaybackPlan>();
    plan->revision = snapshot.revision;
    plan->generation = ++caches.timelineGeneration;

    // Renders this plan supersedes are retired at its generation: they are released once
    // the audio side plays nothing older. Clips whose render is not ready play their own asset.
    engine.warpRenders.generation = plan->generation;
    const std::map<std::string, std::uint32_t> renders = engine.warpRenders.prepare(state, engine.warpSources());

    std::uint32_t count = 0;
    for (const domain::Track& track : state.tracks) {
        if (count >= timeline::PlaybackPlan::kMaxClips) break;
        if (!track.frozen) continue;
        const std::optional<std::uint32_t> target = engine.bridge->targetFor(track.id);
        const std::optional<std::uint32_t> number = importedNumber(engine, track.frozen->assetId);
        const domain::AudioAsset* asset = stateAsset(state, track.frozen->assetId);
        // An offset at or past the asset's end is skipped, so the length computed below is at
        // least 1.
        if (!target || !number || asset == nullptr || track.frozen->offset >= asset->frameCount) continue;
        Clip& entry = plan->clips[count++];
        entry.trackKey = *target;
        entry.asset = *number;
        entry.start = 0;
        entry.sourceOffset = track.frozen->offset;
        entry.length = asset->frameCount - track.frozen->offset;
    }

    caches.droppedClips = 0;
    std::optional<domain::TempoMap> tempo;
    const auto& preview = engine.clipSoundPreview;
    for (const domain::AudioRegion& region : state.regions) {
        if (contains(caches.frozenTracks, region.trackId) || region.takeLane != 0 || region.muted) continue;
        // Goes on through the remaining regions instead of stopping, so that each audible one left
        // out is counted.
        if (count >= timeline::PlaybackPlan::kMaxClips) {
            ++caches.droppedClips;
            continue;
        }
        const std::optional<std::uint32_t> target = engine.bridge->targetFor(region.trackId);
        const std::optional<std::uint32_t> number = importedNumber(engine, region.assetId);
        if (!target || !number) continue;

        double gainDb = region.gainDB;
        std::uint64_t fadeIn = region.fadeIn;
        std::uint64_t fadeOut = region.fadeOut;
        // Previewed sound settings replace the region's own in this plan only; the state is
        // untouched.
        if (preview && preview->clipId == region.id) {
            gainDb = preview->gainDb;
            fadeIn = preview->fadeInFrames;
            fadeOut = preview->fadeOutFrames;
        }

        Clip entry;
        entry.trackKey = *target;
        entry.start = region.start;
        if (const auto render = renders.find(region.id.value()); render != renders.end()) {
            entry.asset = render->second;
            entry.sourceOffset = 0;
            entry.length = region.length;
            entry.loop = region.looped ? 1 : 0;
        } else if (region.warpMarkers.empty()) {
            entry.asset = *number;
            entry.sourceOffset = region.sourceOffset;
            entry.length = region.length;
            entry.loop = region.looped ? 1 : 0;
        } else {
            // Until its render is ready a warped clip plays unstretched from the source
            // point that its markers put at the clip start.
            if (!tempo) tempo.emplace(state.clock, kPlanRateHz);
            const double start = static_cast<double>(region.start);
            // Ticks from where source frame 0 would lie on the timeline to the clip start: start
            // 96000 and offset 24000 measure frames 72000 to 96000. Doubles are used because that
            // point is negative when the offset exceeds the start.
            const double ticks = tempo->ticksAt(start) - tempo->ticksAt(start - static_cast<double>(region.sourceOffset));
            const double source = std::max(std::round(domain::warpSourceAt(region.warpMarkers, ticks)), 0.0);
            const domain::AudioAsset* asset = stateAsset(state, region.assetId);
            // The negated comparison also rejects NaN, which would pass through std::max above.
            if (asset == nullptr || !(source < static_cast<double>(asset->frameCount))) continue;
            const auto sourceFrame = static_cast<std::uint64_t>(source);
            entry.asset = *number;
            entry.sourceOffset = sourceFrame;
            // With 10000 source frames, entry at 9000 and a region of 4000, the clip plays 1000
            // frames.
            entry.length = std::min(asset->frameCount - sourceFrame, region.length);
            entry.loop = 0;
        }
        setSound(entry, gainDb, fadeIn, fadeOut);
        plan->clips[count++] = entry;
    }
    plan->count = count;

    crossfadeJoins(std::span<Clip>(plan->clips.data(), count), engine.assetStore);
    // The source layout lists the tracks in project order: each clip learns its slot and
    // its samples here, so the audio thread looks neither up.
    std::vector<std::uint32_t> slotKeys;
    slotKeys.reserve(state.tracks.size());
    for (const domain::Track& track : state.tracks) {
        const std::optional<std::uint32_t> target = engine.bridge->targetFor(track.id);
        // A track without a target still takes a place, so positions in slotKeys match the
        // project's track order.
        slotKeys.push_back(target ? *target : 0);
    }
    timeline::resolvePlan(*plan, engine.assetStore, slotKeys);
    if (plan->count > timeline::PlaybackPlan::kMaxClips) return false;
    timeline::indexByTime(*plan);
    std::shared_ptr<const timeline::PlaybackPlan> part(std::move(plan));
    // The callback moves from part, so it can hand the plan over only once.
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.timeline = std::move(part); });
    return true;
}

} // namespace quorl::engine
