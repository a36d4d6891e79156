/*
 * Checks and applies the commands that bring audio into a project, place it as regions and take it
 * out again. A handler returns an empty string on success and a message when it refuses. Regions
 * name their track and asset by id, so an asset must be imported before a region can use it, and
 * the regions, frozen tracks and samplers that play it must let go before it can be removed. The
 * three handlers that store a region share validateRegion.
 */
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/domain/CommandHandlers.h"
#include "core/domain/ValidateRegion.h"

namespace quorl::domain {

namespace {

constexpr std::uint32_t kMaxTakeLane = 64;
constexpr std::size_t kMaxPitchEdits = 4096;

// Both ends are inclusive. The finite test turns away NaN and infinities, so callers need no check
// of their own.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

const Track* findTrack(const ProjectState& state, const EntityId& id) { return state.tracks.find(id); }

const AudioAsset* findAsset(const ProjectState& state, const EntityId& id) { return state.assets.find(id); }
const AudioAsset* findAsset(ProjectState& state, const EntityId& id) { return state.assets.peek(id); }

AudioRegion* findRegion(ProjectState& state, const EntityId& id) { return state.regions.find(id); }

std::string validateRange(const AudioRegion& region, const AudioAsset& asset) {
    static const std::string kRangeInvalid = "Audio region range is invalid";
    if (region.warpMarkers.empty()) {
        // sourceOffset is checked first so the remaining-frames subtraction cannot wrap.
        if (region.length == 0 || region.sourceOffset >= asset.frameCount) return kRangeInvalid;
        // With 1000 frames and an offset of 900, a plain clip may be 100 frames long and 101 is
        // refused. A looped clip may be longer, though its offset must still lie inside the asset.
        if (!region.looped && region.length > asset.frameCount - region.sourceOffset) return kRangeInvalid;
        return {};
    }
    // A warped clip's window is given by its markers, so its sourceOffset is free.
    if (region.length == 0) return kRangeInvalid;
    if (region.warpMarkers.size() < 2) return "A warped clip needs at least two warp markers";
    for (std::size_t i = 0; i < region.warpMarkers.size(); ++i) {
        const WarpMarker& marker = region.warpMarkers[i];
        // A marker may sit at frameCount itself, one past the last frame, so a warp can reach the
        // very end of the audio.
        if (!std::isfinite(marker.tick) || marker.sourceFrame > asset.frameCount)
            return "A warp marker is out of range";
        if (i > 0) {
            const WarpMarker& previous = region.warpMarkers[i - 1];
            // Both positions must rise strictly, so neighbouring markers span a non-zero stretch
            // of source and of ticks.
            if (marker.sourceFrame <= previous.sourceFrame || marker.tick <= previous.tick)
                return "Warp markers must be in order";
        }
    }
    return {};
}

std::string validatePitchEdits(const AudioRegion& region, const AudioAsset& asset) {
    if (region.pitchEdits.size() > kMaxPitchEdits) return "A clip has at most 4096 pitch edits";
    for (std::size_t i = 0; i < region.pitchEdits.size(); ++i) {
        const PitchEdit& edit = region.pitchEdits[i];
        if (edit.end <= edit.start || edit.end > asset.frameCount) return "A pitch edit's note is out of range";
        // An edit's end is exclusive, so notes may touch: 0 to 100 followed by 100 to 200 passes,
        // while a second start of 99 is refused.
        if (i > 0 && edit.start < region.pitchEdits[i - 1].end)
            return "Pitch edits must be in order, not overlapping";
        if (!within(edit.centre, 0.0, 140.0)) return "A pitch edit's note is out of range";
        if (!within(edit.shift, -24.0, 24.0)) return "A note moves at most 24 semitones";
        if (!within(edit.straighten, 0.0, 1.0)) return "Straightening is 0 to 100%";
        if (!within(edit.vibrato, 0.0, 2.0)) return "Vibrato is kept 0 to 200%";
        // transition <= (end - start) + sampleRate, compared without a sum that could wrap.
        const std::uint64_t span = edit.end - edit.start;
        // A note of 4000 frames in 48000 Hz audio may glide for up to 52000 frames. The first
        // comparison keeps the unsigned subtraction from wrapping.
        if (edit.transition > span && edit.transition - span > asset.sampleRate)
            return "A pitch edit's glide is too long";
    }
    return {};
}

bool validAssetMetadata(const AudioAsset& asset) {
    return !asset.path.empty() && asset.sampleRate != 0 && (asset.channels == 1 || asset.channels == 2) &&
           asset.frameCount != 0;
}

// A sampler patch names its sample as "src:" + asset id, ended by the end of the patch,
// a "|" or a ";". A longer id that merely begins with the same characters does not count.
bool patchPlays(std::string_view patch, std::string_view assetId) {
    const std::string needle = "src:" + std::string(assetId);
    // Later matches are tried too: for asset a1, the patch "src:a12|src:a1" fails the end test at
    // the first match and passes at the second.
    for (std::size_t at = patch.find(needle); at != std::string_view::npos; at = patch.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (after == patch.size() || patch[after] == '|' || patch[after] == ';') return true;
    }
    return false;
}

} // namespace

// The order matters: the range and pitch checks take the asset by reference, so the null test has
// to come before them.
std::string validateRegion(const ProjectState& state, const AudioRegion& region) {
    const Track* track = findTrack(state, region.trackId);
    if (track == nullptr) return "Region track does not exist";
    if (track->kind == kTrackKindBus) return "Buses hold no clips";
    const AudioAsset* asset = findAsset(state, region.assetId);
    if (asset == nullptr) return "Region asset does not exist";
    if (std::string message = validateRange(region, *asset); !message.empty()) return message;
    if (region.takeLane > kMaxTakeLane) return "A track has at most 64 take lanes";
    if (!within(region.gainDB, -96.0, 24.0)) return "A clip's gain is -96 to +24 dB";
    // fadeIn + fadeOut <= length, compared without a sum that could wrap.
    if (region.fadeIn > region.length || region.fadeOut > region.length - region.fadeIn)
        return "A clip's fades are longer than it";
    if (region.stretchMode > 2) return "Unknown stretch mode";
    if (!within(region.transpose, -48.0, 48.0)) return "A clip transposes at most 48 semitones";
    return validatePitchEdits(region, *asset);
}

namespace detail {

std::string handle(ProjectState& state, const ImportAudioAsset& command) {
    if (!validAssetMetadata(command.asset)) return "Audio asset metadata is invalid";
    if (findAsset(state, command.asset.id) != nullptr) return "Audio asset ID already exists";
    state.assets.push_back(command.asset);
    return {};
}

std::string handle(ProjectState& state, const AddAudioRegion& command) {
    // The id is hashed once for the duplicate check and the index entry: a project's
    // clips are added one by one as it loads. The check reads tracks and assets only.
    return state.regions.appendIfNew(command.region, "Audio region ID already exists",
                                     [&](const AudioRegion& region) { return validateRegion(state, region); });
}

// The region may change its track, window or edits but not its asset; ReplaceRegionAsset covers
// that case and in turn refuses an unchanged asset. The stored region is overwritten whole, so the
// command must carry the fields that stay the same as well.
std::string handle(ProjectState& state, const UpdateAudioRegion& command) {
    AudioRegion* stored = findRegion(state, command.region.id);
    if (stored == nullptr) return "Audio region does not exist";
    if (stored->assetId != command.region.assetId) return "Audio region source asset cannot be replaced";
    if (std::string message = validateRegion(state, command.region); !message.empty()) return message;
    *stored = command.region;
    return {};
}

std::string handle(ProjectState& state, const ReplaceRegionAsset& command) {
    AudioRegion* stored = findRegion(state, command.region.id);
    if (stored == nullptr) return "Audio region does not exist";
    if (stored->assetId == command.region.assetId) return "The clip already plays that audio";
    if (std::string message = validateRegion(state, command.region); !message.empty()) return message;
    *stored = command.region;
    return {};
}

// The asset stays in the project even when this was the last region playing it; RemoveAudioAsset
// is a separate step.
std::string handle(ProjectState& state, const RemoveAudioRegion& command) {
    const std::size_t at = state.regions.indexOf(command.regionId);
    if (at == state.regions.npos) return "Audio region does not exist";
    state.regions.erase(state.regions.cbegin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

std::string handle(ProjectState& state, const RemoveAudioAsset& command) {
    const std::size_t at = state.assets.indexOf(command.assetId);
    if (at == state.assets.npos) return "Audio asset does not exist";
    // The three searches read through const lists, since a non-const access would copy a list
    // still shared with an earlier state. They change nothing, so the position found above still
    // holds at the erase.
    for (const AudioRegion& region : std::as_const(state.regions))
        if (region.assetId == command.assetId) return "Clips still play that audio";
    for (const Track& track : std::as_const(state.tracks))
        if (track.frozen && track.frozen->assetId == command.assetId) return "A frozen track plays that audio";
    for (const ProcessorInstance& processor : std::as_const(state.processors))
        if (processor.kind == kProcessorKindSampler && patchPlays(processor.state, command.assetId.value()))
            return "A sampler plays that audio";
    state.assets.erase(state.assets.cbegin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

} // namespace detail

} // namespace quorl::domain
