// Warping audio clips: markers the caller made, unwarping back to a plain clip that keeps
// playing the same audio at its start, and warping a clip of known tempo to the project's
// tempo map, optionally with a downbeat of the source moved onto a bar line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/domain/TempoMap.h"
#include "core/domain/WarpMap.h"
#include "core/interface/edits/CallFrame.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Both calls read a snapshot of the project, edit a copy of the clip and commit that copy as a
// single update against the caller's base revision. Positions pass between three scales: frames of
// the source, frames of the timeline, and musical ticks, with the tempo map joining the last two.
// A warped clip's markers tie source frames to ticks counted from its origin, the timeline frame
// `start - sourceOffset`, so its offset is in timeline frames, while a plain clip's offset is in
// source frames.
constexpr double kWarpFramesPerSecond = 48000.0;
// 960 ticks to a beat over 2880000 frames to a minute at 48000 a second. At 120 BPM a frame is
// 0.04 ticks, so 24000 frames make one beat.
constexpr double kTicksPerFrameAtOneBpm = 960.0 / 2880000.0;

// A frame from an unrounded position: halves away from zero, never below 0 or past `most`.
std::uint64_t frameOf(double position, std::uint64_t most) {
    const double rounded = std::round(position);
    // Written as a negation so that NaN, which fails every comparison, also gives 0 instead of
    // reaching the cast.
    if (!(rounded > 0.0)) return 0;
    // `UINT64_MAX` becomes 2^64 as a double, so `>=` stops any value the cast could not hold.
    if (rounded >= static_cast<double>(most)) return most;
    return static_cast<std::uint64_t>(rounded);
}

// `state` and `clip` are filled only when `status` is OK. The clip is a copy, so editing it leaves
// the state it was read from unchanged.
struct Read {
    quorl_status status = QUORL_STATUS_OK;
    domain::ProjectState state;
    domain::AudioRegion clip;
};

// The snapshot read of both calls: a refused read is status 4, a missing clip status 6,
// both with revision 0.
Read readClip(const quorl_project& project, const char* clipId, quorl_result* result) {
    Read read;
    quorl::application::SnapshotAccessResult access = project.service.snapshot(project.principal);
    if (!access.allowed) {
        read.status = fillResult(result, QUORL_STATUS_UNAUTHORIZED, 0, access.message);
        return read;
    }
    read.state = std::move(access.snapshot.state);
    const domain::AudioRegion* found = read.state.regions.peek(EntityId(clipId));
    if (found == nullptr) {
        read.status = fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "No such clip");
        return read;
    }
    read.clip = *found;
    return read;
}

// Gives 0 for an asset that is not in the state as well as for an empty one; callers refuse both
// alike.
std::uint64_t assetFrames(const domain::ProjectState& state, const EntityId& asset) {
    const domain::AudioAsset* found = state.assets.find(asset);
    return found == nullptr ? 0 : found->frameCount;
}

// The fractional source frame a warped clip plays at its start.
double sourceAtStart(const domain::TempoMap& tempo, const domain::AudioRegion& clip) {
    const double start = static_cast<double>(clip.start);
    // Taken in doubles because the origin is negative when the offset exceeds the start; unsigned
    // subtraction would wrap.
    const double origin = start - static_cast<double>(clip.sourceOffset);
    return domain::warpSourceAt(clip.warpMarkers, tempo.ticksAt(start) - tempo.ticksAt(origin));
}

quorl_status commitClip(quorl_project& project, std::uint64_t base, const char* key, domain::AudioRegion clip,
                        quorl_result* result) {
    std::vector<domain::Command> commands;
    commands.push_back(domain::UpdateAudioRegion{std::move(clip)});
    return commitAll(project, base, key, std::move(commands), quorl::interface::kDefaultOrigin, result);
}

} // namespace

extern "C" {

quorl_status quorl_project_set_region_warp(quorl_project* project, uint64_t base_revision, const char* region_id,
                                           const quorl_warp_marker* markers, size_t count, const char* key,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(region_id) || !given(key) || (markers == nullptr && count > 0))
            return required(result, "Project, region, markers and key are required");
        Read read = readClip(*project, region_id, result);
        if (read.status != QUORL_STATUS_OK) return read.status;
        domain::AudioRegion& clip = read.clip;
        // New markers replace the old ones in the order given and leave start, offset and length
        // alone. A count of 0 unwarps, and on a plain clip commits it as it stands.
        if (count > 0) {
            clip.warpMarkers.clear();
            clip.warpMarkers.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                clip.warpMarkers.push_back(domain::WarpMarker{markers[i].source_frame, markers[i].tick});
        } else if (!clip.warpMarkers.empty()) {
            const std::uint64_t frames = assetFrames(read.state, clip.assetId);
            // Also keeps `frames - 1` below from wrapping.
            if (frames == 0) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "The clip's audio is missing");
            const domain::TempoMap tempo(read.state.clock, kWarpFramesPerSecond);
            // The old markers are still needed here, so they are cleared last. With 100000 frames,
            // an offset of 90000 cuts a length of 20000 to 10000.
            clip.sourceOffset = frameOf(sourceAtStart(tempo, clip), frames - 1);
            clip.length = std::min(frames - clip.sourceOffset, clip.length);
            clip.warpMarkers.clear();
        }
        return commitClip(*project, base_revision, key, std::move(clip), result);
    });
}

quorl_status quorl_project_warp_region_to_tempo(quorl_project* project, uint64_t base_revision,
                                                const char* region_id, double tempo_bpm, int64_t downbeat,
                                                const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // NaN would pass both range comparisons, hence the finite check.
        if (project == nullptr || !given(region_id) || !given(key) || !std::isfinite(tempo_bpm) || tempo_bpm < 20.0 ||
            tempo_bpm > 400.0)
            return required(result, "Project, region, a tempo of 20-400 BPM and key are required");
        Read read = readClip(*project, region_id, result);
        if (read.status != QUORL_STATUS_OK) return read.status;
        domain::AudioRegion& clip = read.clip;
        const std::uint64_t frames = assetFrames(read.state, clip.assetId);
        if (frames <= 1) return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, "The clip's audio is missing");
        const domain::TempoMap tempo(read.state.clock, kWarpFramesPerSecond);
        const double n = static_cast<double>(frames);

        const bool warped = !clip.warpMarkers.empty();
        // Going through the old markers lets a warped clip be warped again at another tempo and
        // still start on the same audio.
        double x = warped ? sourceAtStart(tempo, clip) : static_cast<double>(clip.sourceOffset);
        x = std::clamp(x, 0.0, n - 1.0);
        const double r = tempo_bpm * kTicksPerFrameAtOneBpm;
        const double t0 = tempo.ticksAt(static_cast<double>(clip.start));
        // The tick where source frame 0 falls, possibly before the timeline starts. With `t0`
        // 1920, `x` 12000 and `r` 0.04 it is 1440.
        const double origin = t0 - x * r;

        double shift = 0.0;
        // -1 asks for no alignment; other negatives turn into huge unsigned values and, like
        // frames past the end, are ignored without an error.
        if (downbeat != -1 && static_cast<std::uint64_t>(downbeat) < frames) {
            const domain::MusicalClock& clock = read.state.clock;
            const double denominator = clock.denominator < 2 ? 1.0 : static_cast<double>(clock.denominator);
            // A whole note is 3840 ticks, so 4/4 gives 3840 and 6/8 gives 2880.
            const double bar = static_cast<double>(clock.numerator) * 3840.0 / denominator;
            // A bar of no length would never step past the start of the timeline: no shift.
            if (std::isfinite(bar) && bar > 0.0) {
                const double beat = origin + static_cast<double>(downbeat) * r;
                double line = std::round(beat / bar) * bar;
                while (t0 + (line - beat) < -0.000001) line += bar;
                shift = line - beat;
            }
        }

        // Start and origin move by the same ticks, so the audio at the clip's start stays the
        // same.
        const double startTick = t0 + shift;
        const double movedOrigin = origin + shift;
        const std::uint64_t start = frameOf(tempo.samplesAtTicks(startTick), UINT64_MAX);
        const double originFrame = std::round(tempo.samplesAtTicks(movedOrigin));
        const double offset = static_cast<double>(start) - originFrame;
        // Tested on the old offset and length, before they are overwritten below.
        const bool reachedEnd = clip.sourceOffset + clip.length >= frames;
        // A plain clip that played to the end of its source still does: 96000 frames at 120 BPM
        // span 3840 ticks, or 115200 frames in a 100 BPM project. Other clips keep their old end,
        // moved by the shift.
        const double endTick = !warped && reachedEnd
                                   ? movedOrigin + n * r
                                   : tempo.ticksAt(static_cast<double>(clip.start + clip.length)) + shift;
        const double end = std::round(tempo.samplesAtTicks(endTick));
        const double length = end - static_cast<double>(start);

        clip.start = start;
        clip.sourceOffset = offset > 0.0 ? static_cast<std::uint64_t>(offset) : 0;
        // The difference was taken in doubles, so an end at or before the start shows as zero or
        // negative and becomes one frame.
        clip.length = length >= 1.0 ? static_cast<std::uint64_t>(length) : 1;
        // Two markers make one straight line over the whole source, not just the part the clip
        // plays.
        clip.warpMarkers = {domain::WarpMarker{0, 0.0}, domain::WarpMarker{frames, n * r}};
        return commitClip(*project, base_revision, key, std::move(clip), result);
    });
}

} // extern "C"
