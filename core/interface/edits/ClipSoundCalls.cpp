// How placed clips sound without touching their audio: an audio clip's gain, fades,
// reverse, transpose and stretch, the mute of clips and notes, the removal of sources, and
// the live preview of a clip's gain and fades.

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/ResultRecord.h"
#include "core/engine/plans/TimelinePlan.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
namespace domain = quorl::domain;

namespace {

// Both ends are allowed: the preview call below accepts exactly -96 dB and exactly 24 dB.
constexpr double kMinClipGainDb = -96.0;
constexpr double kMaxClipGainDb = 24.0;

using quorl::interface::frame::given;

using quorl::interface::frame::required;

using quorl::interface::frame::commitAll;

// An audio clip of the current state by id (MIDI clips are not looked at).
std::optional<domain::AudioRegion> audioClip(const quorl_project& project, const char* id) {
    // The state is local to this function, so a pointer into it would dangle after the return.
    // That is why callers get a copy of the region, which they can change freely and then move
    // into an update command.
    const domain::ProjectState state = quorl::interface::currentState(project);
    const domain::AudioRegion* found = state.regions.find(EntityId(id));
    if (found == nullptr) return std::nullopt;
    return *found;
}

} // namespace

extern "C" {

// Follows the pattern of the single-clip calls here: fetch a copy of the region, overwrite some
// fields and send the whole record back as an update. Fields not named in the call, such as the
// fades and gain, therefore go back with the values just read.
quorl_status quorl_project_set_region_stretch(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                              uint8_t stretch_mode, bool keep_formants, const char* key,
                                              quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The mode is unsigned, so the upper bound is the whole range check: 0, 1 and 2 pass, and
        // 3 is answered like a missing argument.
        if (project == nullptr || !given(clip_id) || !given(key) || stretch_mode > 2)
            return required(result, "Project, region, a mode (0-2) and key are required");
        std::optional<domain::AudioRegion> clip = audioClip(*project, clip_id);
        if (!clip) return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such clip");
        clip->stretchMode = stretch_mode;
        clip->keepFormants = keep_formants;
        std::vector<domain::Command> commands;
        commands.push_back(domain::UpdateAudioRegion{std::move(*clip)});
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

// Sets gain, both fades, reverse and transpose together. A caller that wants to change one of them
// must pass the present values of the other four, or they are overwritten.
quorl_status quorl_project_set_region_sound(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                            uint64_t fade_in, uint64_t fade_out, bool reversed, const char* key,
                                            quorl_result* result, double gain_db, double transpose) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(clip_id) || !given(key))
            return required(result, "Project, region and key are required");
        // The lookup comes before the preview is dropped, so a call with an unknown clip leaves a
        // running preview as it was.
        std::optional<domain::AudioRegion> clip = audioClip(*project, clip_id);
        if (!clip) return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such clip");
        // The committed sound replaces what was previewed, whichever clip that was; the
        // commit's republication builds the plan without it.
        project->engine.clipSoundPreview.reset();
        clip->gainDB = gain_db;
        clip->fadeIn = fade_in;
        clip->fadeOut = fade_out;
        clip->reversed = reversed;
        clip->transpose = transpose;
        std::vector<domain::Command> commands;
        commands.push_back(domain::UpdateAudioRegion{std::move(*clip)});
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

// Takes audio and MIDI clips in one list and commits their updates together. An unnamed or unknown
// clip ends the call before the commit, so the clips listed ahead of it are not changed either.
quorl_status quorl_project_set_clips_muted(quorl_project* project, uint64_t base_revision,
                                           const char* const* clip_ids, uint64_t count, bool muted, const char* key,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || clip_ids == nullptr || count == 0 || !given(key))
            return required(result, "Project, clips and key are required");
        // Read once for the batch, so an ID listed twice is compared with the same old value both
        // times and yields the same update twice.
        const domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!given(clip_ids[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every clip needs an ID");
            const EntityId id(clip_ids[i]);
            if (const domain::AudioRegion* audio = state.regions.find(id)) {
                // Clips already in the wanted state add no command. Muting three clips of which
                // one is muted already commits two updates.
                if (audio->muted == muted) continue;
                domain::AudioRegion changed = *audio;
                changed.muted = muted;
                commands.push_back(domain::UpdateAudioRegion{std::move(changed)});
            } else if (const domain::MidiClip* midi = state.midiClips.find(id)) {
                if (midi->muted == muted) continue;
                domain::MidiClip changed = *midi;
                changed.muted = muted;
                commands.push_back(domain::UpdateMidiClip{std::move(changed)});
            } else {
                return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such clip");
            }
        }
        // With no command left there is nothing to commit: the call succeeds, reports the caller's
        // own base revision and does not use the key.
        if (commands.empty()) return fillResult(result, QUORL_STATUS_OK, base_revision, "Nothing to change");
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

// Notes belong to a source and not to a clip, so the change is heard in every clip that is linked
// to this source. As with clips, unknown IDs stop the batch and notes already in the wanted state
// are skipped.
quorl_status quorl_project_set_notes_muted(quorl_project* project, uint64_t base_revision, const char* source_id,
                                           const char* const* note_ids, uint64_t count, bool muted, const char* key,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(source_id) || note_ids == nullptr || count == 0 || !given(key))
            return required(result, "Project, source, notes and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const domain::MidiSource* source = state.midiSources.find(EntityId(source_id));
        if (source == nullptr)
            return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
        // A reference into the local state, as are the note pointers taken from it below. Both
        // hold until the lambda returns, which is after the commands have received their own
        // copies.
        const domain::NoteItems& notes = source->notes.notes();
        std::vector<domain::Command> commands;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!given(note_ids[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every note needs an ID");
            const EntityId id(note_ids[i]);
            const domain::MidiNote* note = nullptr;
            // Notes are searched from the front for each requested ID, so the cost grows with the
            // number of requests times the number of notes in the source.
            for (const domain::MidiNote& candidate : notes)
                if (candidate.id == id) {
                    note = &candidate;
                    break;
                }
            if (note == nullptr) return fillResult(result, QUORL_STATUS_NOT_FOUND, base_revision, "No such note");
            if (note->muted == muted) continue;
            domain::MidiNote changed = *note;
            changed.muted = muted;
            // The command carries the source's ID beside the complete note, so pitch, timing and
            // the other unchanged fields go back as they were read.
            commands.push_back(domain::UpdateMidiNote{source->id, std::move(changed)});
        }
        if (commands.empty()) return fillResult(result, QUORL_STATUS_OK, base_revision, "Nothing to change");
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

// Removes audio assets, not MIDI sources. No state is read: the IDs are checked for being given
// and then passed on, so whether an asset exists is not decided in this loop.
quorl_status quorl_project_remove_sources(quorl_project* project, uint64_t base_revision,
                                          const char* const* source_ids, uint64_t count, const char* key,
                                          quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || source_ids == nullptr || count == 0 || !given(key))
            return required(result, "Project, sources and key are required");
        std::vector<domain::Command> commands;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!given(source_ids[i]))
                return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every source needs an ID");
            commands.push_back(domain::RemoveAudioAsset{EntityId(source_ids[i])});
        }
        return commitAll(*project, base_revision, key, std::move(commands), result);
    });
}

// Changes what is heard without a commit: there is no revision, key or result record, and the
// status alone tells the outcome. A null clip ID ends the preview, and then the gain and fades are
// ignored.
quorl_status quorl_project_preview_region_sound(quorl_project* project, const char* clip_id, uint64_t fade_in,
                                                uint64_t fade_out, double gain_db) {
    return protect(nullptr, [&]() -> quorl_status {
        if (project == nullptr) return QUORL_STATUS_INVALID_ARGUMENT;
        if (clip_id != nullptr) {
            if (clip_id[0] == '\0' ||
                !(std::isfinite(gain_db) && gain_db >= kMinClipGainDb && gain_db <= kMaxClipGainDb))
                return QUORL_STATUS_INVALID_ARGUMENT;
            // There is one preview slot, so this replaces an earlier preview even if that was for
            // another clip. The clip ID is not looked up here.
            project->engine.clipSoundPreview = quorl::engine::ProjectEngine::ClipSoundPreview{EntityId(clip_id), gain_db, fade_in, fade_out};
        } else {
            project->engine.clipSoundPreview.reset();
        }
        // Heard at once: the running engine gets a plan built with the preview.
        const quorl::application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        // With access refused or the engine stopped, the preview is still stored and the call
        // still returns OK; just the immediate publication is left out.
        if (access.allowed && project->engine.outputEngine->running())
            (void)quorl::engine::publishTimeline(project->engine, access.snapshot);
        return QUORL_STATUS_OK;
    });
}

} // extern "C"
