// Bringing audio files into a project and arranging clips: imports into the pool, onto a
// track or a new track, freezing, placing pooled audio as clips, and moving, trimming,
// splitting, comping and flattening clips. Each call is one history step.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/Takes.h"
#include "core/domain/TempoMap.h"
#include "core/interface/CurrentState.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/edits/DomainRoutines.h"
#include "core/interface/edits/ImportAudio.h"

using quorl::foundation::EntityId;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// As the end of a comp range this value means "no end". It is the largest 64-bit number, so it
// can't be used as an ordinary end position.
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();
// The rate given to the tempo map when frame positions are turned into ticks. Position 96000 is
// therefore two seconds into the project.
constexpr double kFramesPerSecond = 48000.0;

// Shared by the two calls that place pooled audio. A null offset means the start of the source and
// a null length means all of its frames, so the pointers tell "not given" apart from a real 0.
quorl_status placeFromSource(quorl_project& project, std::uint64_t base, const char* sourceId, const char* trackId,
                             const char* clipId, std::uint64_t start, const std::uint64_t* offset,
                             const std::uint64_t* length, const char* key, quorl_result* result) {
    // A local copy of the project. The asset pointer found below points into it, so the copy has
    // to live until the clip has been filled in.
    const domain::ProjectState state = quorl::interface::currentState(project);
    const domain::AudioAsset* asset = state.assets.find(EntityId(sourceId));
    if (asset == nullptr) return refuse(result, QUORL_STATUS_NOT_FOUND, base, "Audio source does not exist");
    domain::AudioRegion clip;
    clip.id = EntityId(clipId);
    clip.trackId = EntityId(trackId);
    clip.assetId = asset->id;
    clip.start = start;
    clip.sourceOffset = offset != nullptr ? *offset : 0;
    // For a source of 48000 frames, no offset and no length give a clip that plays frames 0 to
    // 47999.
    clip.length = length != nullptr ? *length : asset->frameCount;
    std::vector<domain::Command> commands;
    commands.push_back(domain::AddAudioRegion{std::move(clip)});
    return commitAll(project, base, key, std::move(commands), "native-ui.media-pool", result);
}

// Fades that no longer fit a shorter clip shrink in proportion; fades that fit stay.
void fitFades(domain::AudioRegion& clip) {
    // With both fades at 0 the total is 0 and the next line returns, so the division below never
    // has a zero divisor.
    const std::uint64_t total = clip.fadeIn + clip.fadeOut;
    if (total <= clip.length) return;
    // A clip cut to 100 frames with fades of 150 and 50 has a total of 200 and a ratio of 0.5,
    // which gives fades of 75 and 25.
    const double ratio = static_cast<double>(clip.length) / static_cast<double>(total);
    clip.fadeIn = static_cast<std::uint64_t>(ratio * static_cast<double>(clip.fadeIn));
    // The second bound is the room left after the fade in. It keeps the two fades from overlapping
    // even if the floating-point product comes out slightly high.
    clip.fadeOut = std::min(static_cast<std::uint64_t>(ratio * static_cast<double>(clip.fadeOut)),
                            clip.length - std::min(clip.length, clip.fadeIn));
}

} // namespace

extern "C" {

// Imports into the pool only: the null track and null name tell importAudio that there is nothing
// to place. The ID of the source comes back through the optional buffer.
quorl_status quorl_project_import_source(quorl_project* project, uint64_t base_revision, const char* path,
                                         const char* key, char* source_id, size_t capacity, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // A null source_id is fine and means the caller does not want the ID. A buffer with
        // capacity 0 is refused, because capacity - 1 below would wrap to a huge number.
        if (project == nullptr || !given(path) || !given(key) || (source_id != nullptr && capacity == 0))
            return required(result, "Project, path, and key are required");
        std::string made;
        const quorl_status status = quorl::interface::importAudio(*project, base_revision, nullptr, nullptr, path, 0,
                                                                  key, result, &made, nullptr, 0);
        // The buffer is written only on success, so after a failure it holds whatever the caller
        // had in it.
        if (status == QUORL_STATUS_OK && source_id != nullptr) {
            // One byte is kept for the terminator. With a capacity of 8, an ID of 12 characters is
            // cut to its first 7, so callers need a buffer large enough to get an ID they can use
            // again.
            const std::size_t copied = std::min(made.size(), capacity - 1);
            std::memcpy(source_id, made.data(), copied);
            source_id[copied] = '\0';
        }
        return status;
    });
}

// The null name marks the track as one that already exists; the call below passes a name to have
// the track made.
quorl_status quorl_project_import_audio(quorl_project* project, uint64_t base_revision, const char* track_id,
                                        const char* path, uint64_t start, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(path) || !given(key))
            return required(result, "Project, track, path, and key are required");
        return quorl::interface::importAudio(*project, base_revision, track_id, nullptr, path, start, key, result,
                                             nullptr, nullptr, 0);
    });
}

// Differs from the import above only in passing the name along with the track ID, so the new track
// and its clip come from one importAudio call under one key.
quorl_status quorl_project_import_audio_new_track(quorl_project* project, uint64_t base_revision,
                                                  const char* track_id, const char* name, const char* path,
                                                  uint64_t start, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(name) || !given(path) || !given(key))
            return required(result, "Project, track, name, path, and key are required");
        return quorl::interface::importAudio(*project, base_revision, track_id, name, path, start, key, result,
                                             nullptr, nullptr, 0);
    });
}

// Brings the render in through the same import path. The track goes in the freeze argument near
// the end, not in the track argument, so the render is not placed as an ordinary clip at a start
// position.
quorl_status quorl_project_freeze_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                        const char* render_path, uint64_t render_offset, const char* key,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(render_path) || !given(key))
            return required(result, "Project, track, render, and key are required");
        return quorl::interface::importAudio(*project, base_revision, nullptr, nullptr, render_path, 0, key, result,
                                             nullptr, track_id, render_offset);
    });
}

// Needs no file and no look at the project state, so it sends its one command directly instead of
// going through importAudio.
quorl_status quorl_project_unfreeze_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                          const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(key))
            return required(result, "Project, track, and key are required");
        std::vector<domain::Command> commands;
        commands.push_back(domain::UnfreezeTrack{EntityId(track_id)});
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.routing", result);
    });
}

// Places the whole source: both range pointers are null, so the clip starts at source frame 0 and
// runs for the asset's full frame count.
quorl_status quorl_project_add_region_from_source(quorl_project* project, uint64_t base_revision,
                                                  const char* source_id, const char* track_id,
                                                  const char* region_id, uint64_t start, const char* key,
                                                  quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(source_id) || !given(track_id) || !given(region_id) || !given(key))
            return required(result, "Source, track, region, and key are required");
        return placeFromSource(*project, base_revision, source_id, track_id, region_id, start, nullptr, nullptr, key,
                               result);
    });
}

// Places part of a source. A source_offset of 0 is valid, while a length of 0 is refused. An
// offset of 4800 with a length of 9600 plays source frames 4800 to 14399.
quorl_status quorl_project_add_region_from_source_range(quorl_project* project, uint64_t base_revision,
                                                        const char* source_id, const char* track_id,
                                                        const char* region_id, uint64_t start,
                                                        uint64_t source_offset, uint64_t length, const char* key,
                                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(source_id) || !given(track_id) || !given(region_id) || length == 0 ||
            !given(key))
            return required(result, "Source, track, region, a length and key are required");
        return placeFromSource(*project, base_revision, source_id, track_id, region_id, start, &source_offset,
                               &length, key, result);
    });
}

// Moves any mix of audio and MIDI clips in one transaction. The commands are only collected in the
// loop, so a bad entry anywhere in the array returns with no clip moved.
quorl_status quorl_project_place_clips(quorl_project* project, uint64_t base_revision,
                                       const quorl_clip_placement* placements, size_t count, const char* key,
                                       quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || placements == nullptr || count == 0 || !given(key))
            return required(result, "Placements and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        // Each update carries the clip as read here, so of two placements of one clip the
        // later one wins.
        std::vector<domain::Command> commands;
        commands.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const quorl_clip_placement& placement = placements[i];
            if (!given(placement.clip_id) || !given(placement.track_id))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                              "Every placement needs a clip and track");
            // At most one branch below is taken, with audio tried first. The pointers lead into
            // the local state, which is const, so each branch copies the clip before changing it.
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, EntityId(placement.clip_id));
            if (found.audio != nullptr) {
                domain::AudioRegion clip = *found.audio;
                clip.trackId = EntityId(placement.track_id);
                // An audio clip takes the start as a frame position.
                clip.start = placement.start;
                commands.push_back(domain::UpdateAudioRegion{std::move(clip)});
            } else if (found.midi != nullptr) {
                domain::MidiClip clip = *found.midi;
                clip.trackId = EntityId(placement.track_id);
                // A MIDI clip takes the same field as ticks, and nothing converts it. The caller
                // has to know which kind of clip it is placing and fill in the start in that
                // clip's unit.
                clip.startTicks = placement.start;
                commands.push_back(domain::UpdateMidiClip{std::move(clip)});
            } else {
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
            }
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

// Replaces start, source offset and length together and derives none from the others. To cut 100
// frames off the front without shifting the sound of a forward clip, the caller raises start and
// source_offset by 100 and lowers length by 100.
quorl_status quorl_project_trim_region(quorl_project* project, uint64_t base_revision, const char* region_id,
                                       uint64_t start, uint64_t source_offset, uint64_t length, const char* key,
                                       quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(region_id) || length == 0 || !given(key))
            return required(result, "Project, region, nonzero length, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        // Only audio regions are searched, so the ID of a MIDI clip ends as not found.
        const domain::AudioRegion* found = state.regions.find(EntityId(region_id));
        if (found == nullptr) return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Audio region does not exist");
        domain::AudioRegion clip = *found;
        clip.start = start;
        clip.sourceOffset = source_offset;
        clip.length = length;
        // Must follow the new length, since the fades are measured against it.
        fitFades(clip);
        std::vector<domain::Command> commands;
        commands.push_back(domain::UpdateAudioRegion{std::move(clip)});
        return commitAll(*project, base_revision, key, std::move(commands), quorl::interface::kDefaultOrigin, result);
    });
}

// Cuts each clip in two at one project position. The left piece keeps the old ID and the right
// piece takes the new ID at the same index, so both arrays must hold count entries. One clip that
// can't be split refuses the whole call.
quorl_status quorl_project_split_clips(quorl_project* project, uint64_t base_revision, const char* const* clip_ids,
                                       const char* const* new_ids, size_t count, uint64_t position,
                                       const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || clip_ids == nullptr || new_ids == nullptr || count == 0 || !given(key))
            return required(result, "Clips, new IDs, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const domain::TempoMap tempo(state.clock, kFramesPerSecond);
        // The position comes in frames, but MIDI clips are kept in ticks. One conversion before
        // the loop gives every MIDI clip in the call the same cut point.
        const std::uint64_t tick = tempo.tickAt(position);
        std::vector<domain::Command> commands;
        for (std::size_t i = 0; i < count; ++i) {
            if (!given(clip_ids[i]) || !given(new_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                              "Every split needs a clip and a new ID");
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, EntityId(clip_ids[i]));
            if (found.audio != nullptr) {
                const domain::AudioRegion& clip = *found.audio;
                // Both pieces must be at least one frame long, and looped clips are refused as
                // well. A clip at 1000 with length 500 can be cut from 1001 to 1499. The start is
                // compared first so that the subtraction can't wrap below zero.
                if (clip.looped || position <= clip.start || position - clip.start >= clip.length)
                    return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                                  "The playhead must be inside every clip being split");
                const std::uint64_t s = position - clip.start;
                // Both pieces begin as full copies, so every property not set below carries over
                // to each of them.
                domain::AudioRegion left = clip;
                domain::AudioRegion right = clip;
                left.length = s;
                // A fade in longer than the left piece is cut to fit: with a fade of 400 and a cut
                // at 300 it becomes 300. The right piece's fade out is limited the same way.
                left.fadeIn = std::min(clip.fadeIn, s);
                // The inner edges get no fade, here and on the right piece's fade in, so the sound
                // is not dipped at the cut.
                left.fadeOut = 0;
                right.id = EntityId(new_ids[i]);
                right.start = position;
                right.length = clip.length - s;
                right.fadeIn = 0;
                right.fadeOut = std::min(clip.fadeOut, clip.length - s);
                // A reversed clip plays its source backwards: its left piece is the end of
                // the range it plays.
                if (clip.reversed && clip.warpMarkers.empty()) {
                    // With offset 1000, length 500 and a cut at 200, the left piece gets offset
                    // 1300 and covers source frames 1300 to 1499, while the right piece covers
                    // 1000 to 1299.
                    left.sourceOffset = clip.sourceOffset + (clip.length - s);
                    right.sourceOffset = clip.sourceOffset;
                } else {
                    // Played forwards, the same clip keeps offset 1000 on the left, and the right
                    // piece starts at 1200. Reversed clips with warp markers take this branch too.
                    right.sourceOffset = clip.sourceOffset + s;
                }
                commands.push_back(domain::UpdateAudioRegion{std::move(left)});
                commands.push_back(domain::AddAudioRegion{std::move(right)});
            } else if (found.midi != nullptr) {
                const domain::MidiClip& clip = *found.midi;
                // The same test as for audio, made in ticks. The cut has already been converted,
                // so a frame position just inside the clip can still land on its first tick and be
                // refused.
                if (tick <= clip.startTicks || tick - clip.startTicks >= clip.lengthTicks)
                    return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                                  "The playhead must be inside every clip being split");
                const domain::MidiSource* source = state.midiSources.find(clip.sourceId);
                if (source == nullptr)
                    return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
                const std::uint64_t s = tick - clip.startTicks;
                domain::MidiClip left = clip;
                domain::MidiClip right = clip;
                left.lengthTicks = s;
                right.id = EntityId(new_ids[i]);
                right.startTicks = tick;
                // The right piece starts s ticks further into its notes. With offset 0, length
                // 1920 and a cut at 480, it gets offset 480 and length 1440.
                right.offsetTicks = clip.offsetTicks + s;
                right.lengthTicks = clip.lengthTicks - s;
                // The right piece gets a source of its own, so the two pieces do not share one set
                // of notes. The ID is built from the new clip ID, so "b" gives "b-source", and the
                // same input gives the same ID on a replay.
                right.sourceId = EntityId(std::string(new_ids[i]) + "-source");
                commands.push_back(domain::UpdateMidiClip{std::move(left)});
                // The copied source is added ahead of the clip that refers to it.
                commands.push_back(domain::AddMidiSource{quorl::interface::copySource(*source, right.sourceId)});
                commands.push_back(domain::AddMidiClip{std::move(right)});
            } else {
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
            }
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

// Turns a range of one take lane into the edit that compLane works out. The range is passed in
// frames and in ticks, so it can be applied to audio and to MIDI clips.
quorl_status quorl_project_comp_take(quorl_project* project, uint64_t base_revision, const char* track_id,
                                     uint32_t take_lane, uint64_t start, uint64_t end, const char* key,
                                     quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(key))
            return required(result, "Project, track, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const EntityId track(track_id);
        if (state.tracks.find(track) == nullptr)
            return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Track does not exist");
        const domain::TempoMap tempo(state.clock, kFramesPerSecond);
        const std::uint64_t startTick = tempo.tickAt(start);
        // The open end is passed on unconverted, so it stays the same marker in both units instead
        // of becoming an ordinary tick.
        const std::uint64_t endTick = end == kOpenEnd ? kOpenEnd : tempo.tickAt(end);
        // The prefix comes from the key, so a replay builds the very same commands.
        domain::TakeEdit edit =
            domain::compLane(state, track, take_lane, start, end, startTick, endTick, std::string("comp-") + key);
        // No check on the range or the lane is made in this call; a problem found by compLane
        // arrives as text and is passed on as the message.
        if (!edit.error.empty())
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, edit.error.c_str());
        return commitAll(*project, base_revision, key, std::move(edit.commands), quorl::interface::kDefaultOrigin,
                         result);
    });
}

// Works on the whole track, so it needs no range, no tempo map and no ID prefix. The track is
// looked up first so that an unknown track is reported as such and not as one without takes.
quorl_status quorl_project_flatten_takes(quorl_project* project, uint64_t base_revision, const char* track_id,
                                         const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(key))
            return required(result, "Project, track, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const EntityId track(track_id);
        if (state.tracks.find(track) == nullptr)
            return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Track does not exist");
        domain::TakeEdit edit = domain::flattenTakes(state, track);
        // An edit without commands is treated like an error, so a track with nothing to flatten
        // never leads to an empty transaction. Both cases give the same message, and the text in
        // edit.error is not shown.
        if (!edit.error.empty() || edit.commands.empty())
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "This track has no takes");
        return commitAll(*project, base_revision, key, std::move(edit.commands), quorl::interface::kDefaultOrigin,
                         result);
    });
}

} // extern "C"
