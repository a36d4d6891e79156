// The region view cache and its four readers.

#include "core/interface/views/RegionViews.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/interface/FieldViews.h"
#include "core/interface/ViewSupport.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

namespace {

// The places where `list` differs from `known`, a sealed list: a step forward from it (the
// places `list` names) or a step back to the list it was changed from (the places `known`
// names). Every other place holds the very element `known` holds, under the same ids.
// Nothing when neither holds.
template <class T>
std::optional<std::span<const std::uint32_t>> stepFrom(const foundation::EntityList<T>& list,
                                                       const foundation::EntityList<T>& known) {
    if (known.version() == 0 || list.version() == 0) return std::nullopt;
    if (list.changedSince() == known.version()) return list.changedAt();
    if (known.changedSince() != 0 && known.changedSince() == list.version()) return known.changedAt();
    return std::nullopt;
}

// How far ahead in `known` an element of `list` is looked for before it counts as not found.
constexpr std::size_t kLookAhead = 16;

// Calls `each(i, j)` for every place i of `list`, in order, with the place j of `known` that
// holds the very same element, or npos when none is found. Both are walked in order, so
// elements put in, taken out or replaced here and there cost a few comparisons each; an
// element moved far from its place is not found, which only costs looking at it again.
template <class T, class Each>
void alignElements(const foundation::EntityList<T>& list, const foundation::EntityList<T>& known, Each&& each) {
    const std::size_t count = list.size();
    const std::size_t knownCount = known.size();
    std::size_t j = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const T* element = &list[i];
        std::size_t found = foundation::EntityList<T>::npos;
        for (std::size_t k = j; k < knownCount && k <= j + kLookAhead; ++k) {
            if (&known[k] == element) {
                found = k;
                break;
            }
        }
        each(i, found);
        if (found != foundation::EntityList<T>::npos) j = found + 1;
    }
}

// Calls `visit(i)` for every place i of `list` that may hold an element other than those of
// `known`, a sealed list: the places of a step between the two, else those whose element is
// not the very one `known` holds there (or, when the counts differ, anywhere in `known`
// nearby). Stops at the first visit that answers false, and answers as it did.
template <class T, class Visit>
bool forEachPlaceChangedFrom(const foundation::EntityList<T>& list, const foundation::EntityList<T>& known,
                             Visit&& visit) {
    if (const auto step = stepFrom(list, known)) {
        for (const std::uint32_t at : *step)
            if (!visit(at)) return false;
        return true;
    }
    if (list.size() == known.size()) return list.forEachPlaceNotSharedWith(known, visit);
    bool kept = true;
    alignElements(list, known, [&](std::size_t at, std::size_t found) {
        if (kept && found == foundation::EntityList<T>::npos) kept = visit(at);
    });
    return kept;
}

// One clip's view: the places of its track and its source.
quorl_project::RegionViewRecord regionView(std::size_t trackIndex, std::size_t sourceIndex) noexcept {
    return {static_cast<std::uint32_t>(trackIndex), static_cast<std::uint32_t>(sourceIndex)};
}

// Takes the views just built as the handle's, with the lists they read from.
void keepViews(quorl_project& project, const domain::ProjectState& state,
               const quorl_project::RegionViewBasis& basis, std::uint64_t revision) {
    project.regionViewBasis = basis;
    project.regionViewClips = state.regions;
    project.regionViewSources = state.assets;
    project.regionViewRevision = revision;
}

// Rebuilds only the views of the clips changed since the state the views were built from,
// when that state had the same track order and the same sources; false when it cannot (the
// views are then as they were). The changed clips are the places the list names when it
// changed from those very clips, else the places that hold other elements than they did.
bool refreshChangedRegionViews(quorl_project& project, const domain::ProjectState& state,
                               const quorl_project::RegionViewBasis& now) {
    const quorl_project::RegionViewBasis& built = project.regionViewBasis;
    if (project.regionViewRevision == ~std::uint64_t{0} || now.tracksShape == 0 || now.assets == 0 ||
        now.tracksShape != built.tracksShape || now.assets != built.assets)
        return false;
    if (now.regions != 0 && now.regions == built.regions) return true;
    const auto& before = project.regionViewClips;
    if (project.regionViews.size() != before.size()) return false;
    std::vector<std::pair<std::size_t, quorl_project::RegionViewRecord>> changed;
    auto rebuild = [&](std::size_t at) {
        const domain::AudioRegion& region = state.regions[at];
        const std::size_t track = state.tracks.indexOf(region.trackId);
        const std::size_t source = state.assets.indexOf(region.assetId);
        if (track == foundation::EntityList<domain::Track>::npos ||
            source == foundation::EntityList<domain::AudioAsset>::npos)
            return false;
        changed.emplace_back(at, regionView(track, source));
        return true;
    };
    // The clips kept beside the views are the very list they were built from: a clip held in
    // the very same element as one of those keeps that one's view, at its place when the
    // clips are as many as they were, else wherever clips were put in or taken out around it.
    if (!forEachPlaceChangedFrom(state.regions, before, rebuild)) return false;
    // A step changes no list's shape, so its places, too, are those of views kept in place.
    const std::size_t count = state.regions.size();
    if (count == before.size()) {
        for (auto& [at, view] : changed) project.regionViews[at] = std::move(view);
        return true;
    }
    // Every view is in hand now: the kept ones move to their new places.
    std::vector<quorl_project::RegionViewRecord> views;
    views.reserve(count);
    auto next = changed.begin();
    alignElements(state.regions, before, [&](std::size_t, std::size_t kept) {
        if (kept == foundation::EntityList<domain::AudioRegion>::npos) views.push_back(std::move((next++)->second));
        else views.push_back(std::move(project.regionViews[kept]));
    });
    project.regionViews = std::move(views);
    return true;
}

} // namespace

bool refreshRegionViews(quorl_project& project, const domain::ProjectState& state, std::uint64_t revision) {
    if (project.regionViewRevision == revision) return true;
    const quorl_project::RegionViewBasis now{state.regions.version(), state.tracks.shapeVersion(),
                                             state.assets.version()};
    if (refreshChangedRegionViews(project, state, now)) {
        keepViews(project, state, now, revision);
        return true;
    }
    std::vector<quorl_project::RegionViewRecord> views;
    views.reserve(state.regions.size());
    // One pass over tracks and sources, so the views cost their clip count, not clips times
    // tracks. The first of two entries with one id wins, as a scan from the front would.
    std::unordered_map<foundation::EntityId, std::size_t, foundation::EntityIdHash> trackAt;
    std::unordered_map<foundation::EntityId, std::size_t, foundation::EntityIdHash> sourceAt;
    trackAt.reserve(state.tracks.size());
    sourceAt.reserve(state.assets.size());
    for (std::size_t i = 0; i < state.tracks.size(); ++i) trackAt.try_emplace(state.tracks[i].id, i);
    for (std::size_t i = 0; i < state.assets.size(); ++i) sourceAt.try_emplace(state.assets[i].id, i);
    // Clips mostly follow one another on one track, often from one source: an id equal to
    // the previous clip's is not looked up again.
    const foundation::EntityId* lastTrack = nullptr;
    const foundation::EntityId* lastSource = nullptr;
    std::size_t track = 0;
    std::size_t source = 0;
    for (const domain::AudioRegion& region : state.regions) {
        if (lastTrack == nullptr || !(region.trackId == *lastTrack)) {
            const auto found = trackAt.find(region.trackId);
            if (found == trackAt.end()) return false;
            track = found->second;
            lastTrack = &region.trackId;
        }
        if (lastSource == nullptr || !(region.assetId == *lastSource)) {
            const auto found = sourceAt.find(region.assetId);
            if (found == sourceAt.end()) return false;
            source = found->second;
            lastSource = &region.assetId;
        }
        views.push_back(regionView(track, source));
    }
    project.regionViews = std::move(views);
    keepViews(project, state, now, revision);
    return true;
}

bool regionsViewable(const domain::ProjectState& state) {
    if (state.tracks.hasIndex() && state.assets.hasIndex()) {
        for (const domain::AudioRegion& region : state.regions)
            if (!state.tracks.contains(region.trackId) || !state.assets.contains(region.assetId)) return false;
        return true;
    }
    std::unordered_set<foundation::EntityId, foundation::EntityIdHash> tracks;
    std::unordered_set<foundation::EntityId, foundation::EntityIdHash> sources;
    tracks.reserve(state.tracks.size());
    sources.reserve(state.assets.size());
    for (const domain::Track& track : state.tracks) tracks.insert(track.id);
    for (const domain::AudioAsset& asset : state.assets) sources.insert(asset.id);
    for (const domain::AudioRegion& region : state.regions)
        if (!tracks.contains(region.trackId) || !sources.contains(region.assetId)) return false;
    return true;
}

bool regionsViewable(quorl_project& project, const domain::ProjectState& state) {
    quorl::engine::ProjectEngine::ViewableLists& known = project.engine.publicationCaches.viewable;
    const std::uint64_t tracksShape = state.tracks.shapeVersion();
    const std::uint64_t assetsShape = state.assets.shapeVersion();
    const std::uint64_t regions = state.regions.version();
    const bool sameIds =
        tracksShape != 0 && assetsShape != 0 && tracksShape == known.tracksShape && assetsShape == known.assetsShape;
    if (sameIds && regions != 0 && regions == known.regions.version()) return true;
    const auto viewable = [&](std::size_t at) {
        const domain::AudioRegion& region = state.regions[at];
        return state.tracks.indexOf(region.trackId) != foundation::EntityList<domain::Track>::npos &&
               state.assets.indexOf(region.assetId) != foundation::EntityList<domain::AudioAsset>::npos;
    };
    // With the same track and source ids only clips other than those found viewable can
    // name a missing track or source: the places an edit or its undo changed, else the
    // elements the clips found viewable do not hold.
    const bool fromKnown = sameIds && regions != 0 && known.regions.version() != 0;
    if (fromKnown ? !forEachPlaceChangedFrom(state.regions, known.regions, viewable) : !regionsViewable(state))
        return false;
    known.tracksShape = tracksShape;
    known.assetsShape = assetsShape;
    // An unsealed list names no contents to remember.
    known.regions = regions != 0 ? state.regions : foundation::EntityList<domain::AudioRegion>{};
    return true;
}

bool refreshRegionViews(quorl_project& project, const application::ProjectSnapshot& snapshot) {
    return refreshRegionViews(project, snapshot.state, snapshot.revision);
}

bool currentRegionViews(quorl_project& project) {
    if (project.regionViewRevision == project.service.revision()) return true;
    bool rebuilt = false;
    // Read in place: the views keep the lists they read from, which share the state's elements.
    const bool read = project.service.read(project.principal, [&](const domain::ProjectState& state,
                                                                  std::uint64_t revision) {
        rebuilt = refreshRegionViews(project, state, revision);
    });
    return read && rebuilt;
}

} // namespace quorl::interface

namespace {

using quorl::interface::detail::view;

// Brings the views up to date where it can. A state that cannot be viewed (a clip naming
// a missing track or source) keeps the views of the last consistent revision, and those are
// served until the state is consistent again; false only while no views were ever built.
bool servable(quorl_project& project) noexcept {
    try {
        if (quorl::interface::currentRegionViews(project)) return true;
    } catch (...) {
        // A rebuild that failed for memory leaves the old views as they were.
    }
    return project.regionViewRevision != ~std::uint64_t{0};
}

// The clip at a region index, or null for a null project, views that cannot be had or an
// index past the end. Its view is the handle's record at the same place.
const quorl::domain::AudioRegion* regionAt(quorl_project* project, uint64_t index) noexcept {
    if (project == nullptr || !servable(*project)) return nullptr;
    const auto& clips = std::as_const(project->regionViewClips);
    return index < clips.size() ? &clips[index] : nullptr;
}

} // namespace

extern "C" {

uint64_t quorl_project_timeline_region_count(quorl_project* project) {
    if (project == nullptr || !servable(*project)) return 0;
    return project->regionViews.size();
}

quorl_status quorl_project_timeline_region_at(quorl_project* project, uint64_t index, quorl_region_view* out) {
    if (out == nullptr) return QUORL_STATUS_NOT_FOUND;
    const quorl::domain::AudioRegion* region = regionAt(project, index);
    if (region == nullptr) return QUORL_STATUS_NOT_FOUND;
    const quorl_project::RegionViewRecord& record = project->regionViews[index];
    const quorl::domain::AudioAsset& source = std::as_const(project->regionViewSources)[record.sourceIndex];
    quorl_region_view filled;
    std::memset(&filled, 0, sizeof filled); // padding included
    quorl::interface::fields::fillNumbers(*region, filled);
    filled.size = sizeof filled;
    filled.track_index = record.trackIndex;
    filled.source_frames = source.frameCount;
    // The clip names its track and source by the very ids it was joined with.
    filled.id = view(region->id.value());
    filled.source_path = view(source.path);
    filled.source_id = view(region->assetId.value());
    filled.track_id = view(region->trackId.value());
    *out = filled;
    return QUORL_STATUS_OK;
}

quorl_status quorl_project_timeline_region_warp_at(quorl_project* project, uint64_t region_index,
                                                   uint64_t marker_index, quorl_warp_marker* out) {
    if (out == nullptr) return QUORL_STATUS_NOT_FOUND;
    const quorl::domain::AudioRegion* region = regionAt(project, region_index);
    if (region == nullptr || marker_index >= region->warpMarkers.size()) return QUORL_STATUS_NOT_FOUND;
    *out = quorl::interface::fields::view(region->warpMarkers[marker_index]);
    return QUORL_STATUS_OK;
}

quorl_status quorl_project_timeline_region_pitch_edit_at(quorl_project* project, uint64_t region_index,
                                                         uint64_t edit_index, quorl_pitch_edit* out) {
    if (out == nullptr) return QUORL_STATUS_NOT_FOUND;
    const quorl::domain::AudioRegion* region = regionAt(project, region_index);
    if (region == nullptr || edit_index >= region->pitchEdits.size()) return QUORL_STATUS_NOT_FOUND;
    *out = quorl::interface::fields::view(region->pitchEdits[edit_index]);
    return QUORL_STATUS_OK;
}

} // extern "C"
