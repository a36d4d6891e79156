// Copying clips within one history step: duplicates at new places, and repeats that may
// also resize, or resize a clip in place. A MIDI copy either plays the very same source
// (linked: a note edit reaches every copy) or gets a private copy of it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/interface/CurrentState.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/edits/DomainRoutines.h"

using quorl::foundation::EntityId;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Appends the commands of a MIDI copy; false when its source is missing.
bool copyMidi(const domain::ProjectState& state, domain::MidiClip copy, bool linked,
              std::vector<domain::Command>& commands) {
    // The source is looked up before copy.sourceId may be rewritten, and a linked copy needs it
    // just as a private one does, so both fail when it is missing. The pointer leads into state
    // and not into the copy, so changing the copy's field below leaves it valid.
    const domain::MidiSource* source = state.midiSources.find(copy.sourceId);
    if (source == nullptr) return false;
    if (!linked) {
        // The private source's ID is derived from the clip's: a copy "c2" gets the source
        // "c2-source", whose notes copySource then names "c2-source-note-1", "c2-source-note-2"
        // and so on. Callers therefore supply one new ID per clip and none for sources or notes.
        copy.sourceId = EntityId(copy.id.value() + "-source");
        // The source's command goes in ahead of the clip's, so the clip never refers to a source
        // that a later command has yet to add.
        commands.push_back(domain::AddMidiSource{quorl::interface::copySource(*source, copy.sourceId)});
    }
    commands.push_back(domain::AddMidiClip{std::move(copy)});
    return true;
}

} // namespace

extern "C" {

// Pairs placements and new_ids by index, turns them into add commands and hands the whole list to
// one commitAll. A refusal inside the loop returns before that call, so one bad entry means that
// nothing of the batch is committed.
quorl_status quorl_project_duplicate_clips_ex(quorl_project* project, uint64_t base_revision,
                                              const quorl_clip_placement* placements, const char* const* new_ids,
                                              uint64_t count, bool linked, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || placements == nullptr || new_ids == nullptr || count == 0 || !given(key))
            return required(result, "Placements, new IDs, and key are required");
        // This local state must outlive the loop, because findClip returns pointers into it. It
        // does not change as commands pile up, so a placement cannot name a clip that an earlier
        // placement of the same batch creates.
        const domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        for (std::uint64_t i = 0; i < count; ++i) {
            const quorl_clip_placement& placement = placements[i];
            if (!given(placement.clip_id) || !given(placement.track_id) || !given(new_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                              "Every duplicate needs a clip, track, and new ID");
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, EntityId(placement.clip_id));
            if (found.audio != nullptr) {
                domain::AudioRegion copy = *found.audio;
                copy.id = EntityId(new_ids[i]);
                copy.trackId = EntityId(placement.track_id);
                copy.start = placement.start;
                commands.push_back(domain::AddAudioRegion{std::move(copy)});
            } else if (found.midi != nullptr) {
                domain::MidiClip copy = *found.midi;
                copy.id = EntityId(new_ids[i]);
                copy.trackId = EntityId(placement.track_id);
                // The start is taken in the clip's own unit: ticks for a MIDI clip, whereas the
                // audio branch writes the same number to the region's start.
                copy.startTicks = placement.start;
                if (!copyMidi(state, std::move(copy), linked, commands))
                    return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
            } else {
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
            }
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

// The new ID decides what an entry does: null updates the named clip in place, a filled one adds a
// copy. Both kinds can be mixed in one batch, and they share a single commit.
quorl_status quorl_project_repeat_clips(quorl_project* project, uint64_t base_revision, const quorl_clip_copy* copies,
                                        const char* const* new_ids, uint64_t count, bool linked, const char* key,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || copies == nullptr || new_ids == nullptr || count == 0 || !given(key))
            return required(result, "Copies, new IDs, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        for (std::uint64_t i = 0; i < count; ++i) {
            const quorl_clip_copy& entry = copies[i];
            const char* newId = new_ids[i];
            // A null new ID passes, but an empty one is refused rather than taken for null. The
            // track is required for both kinds, although an in-place update uses neither the
            // entry's track nor its start.
            if (!given(entry.clip_id) || !given(entry.track_id) || (newId != nullptr && newId[0] == '\0'))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                              "Every copy needs a clip and a track");
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, EntityId(entry.clip_id));
            if (found.audio != nullptr) {
                domain::AudioRegion clip = *found.audio;
                // A length of 0 means "keep the clip's length". An equal length is skipped too, so
                // the offset and fades stay exactly as they were.
                if (entry.length != 0 && entry.length != clip.length) {
                    // A reversed clip plays from the end of its range: that end stays put.
                    if (clip.reversed && clip.warpMarkers.empty()) {
                        // With offset 1000 and length 500 the end is 1500. A new length of 200
                        // moves the offset to 1300 and 1500 moves it to 0, while 1501 is refused,
                        // since the unsigned subtraction below would wrap around.
                        const std::uint64_t end = clip.sourceOffset + clip.length;
                        if (entry.length > end)
                            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision,
                                          "The clip's audio doesn't reach that far");
                        clip.sourceOffset = end - entry.length;
                    }
                    clip.length = entry.length;
                    // The fade-out is limited first and the fade-in gets what is left, so the two
                    // never overlap. At length 100, fades of 50 in and 80 out become 20 and 80. In
                    // the reverse order the subtraction could wrap.
                    clip.fadeOut = std::min(clip.fadeOut, clip.length);
                    clip.fadeIn = std::min(clip.fadeIn, clip.length - clip.fadeOut);
                }
                if (newId == nullptr) {
                    commands.push_back(domain::UpdateAudioRegion{std::move(clip)});
                } else {
                    clip.id = EntityId(newId);
                    clip.trackId = EntityId(entry.track_id);
                    clip.start = entry.start;
                    commands.push_back(domain::AddAudioRegion{std::move(clip)});
                }
            } else if (found.midi != nullptr) {
                domain::MidiClip clip = *found.midi;
                // A MIDI clip has just its length replaced: no offset or fade is adjusted here,
                // and its source and notes stay as they are.
                if (entry.length != 0) clip.lengthTicks = entry.length;
                if (newId == nullptr) {
                    commands.push_back(domain::UpdateMidiClip{std::move(clip)});
                } else {
                    clip.id = EntityId(newId);
                    clip.trackId = EntityId(entry.track_id);
                    clip.startTicks = entry.start;
                    if (!copyMidi(state, std::move(clip), linked, commands))
                        return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
                }
            } else {
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
            }
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

} // extern "C"
