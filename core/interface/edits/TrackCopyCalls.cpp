// Whole-clip and whole-track edits: giving shared MIDI clips private sources, removing
// clips, and copying a track with its mixer settings, devices, clips, sources and
// automation into a new track directly below it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/interface/CurrentState.h"
#include "core/interface/Publish.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/edits/DomainRoutines.h"

using quorl::foundation::EntityId;
using quorl::interface::fillResult;
using quorl::interface::protect;
using quorl::interface::trackDuplicationId;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Builds multi-command edits of clips and tracks from a local copy of the project state, then
// commits them as one transaction, so a bad ID found while building refuses the whole request.
// Making clips unique and removing them end in commitAll. Duplicating a track applies its
// transaction itself, because it must also register a runtime target for the new track beforehand,
// take that target back if the change fails, and publish the audio graph afterwards. trackExists
// reads the current state anew and serves that rollback.
bool trackExists(const quorl_project& project, const EntityId& id) {
    return quorl::interface::currentState(project).tracks.peek(id) != nullptr;
}

} // namespace

extern "C" {

quorl_status quorl_project_make_clips_unique(quorl_project* project, uint64_t base_revision,
                                             const char* const* clip_ids, size_t count, const char* key,
                                             quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || clip_ids == nullptr || count == 0 || !given(key))
            return required(result, "Clips and key are required");
        // The state is held for the whole call because the clip and source pointers found below
        // point into it.
        const domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        for (std::size_t i = 0; i < count; ++i) {
            if (!given(clip_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every clip ID must be valid");
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, EntityId(clip_ids[i]));
            if (found.audio == nullptr && found.midi == nullptr)
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
            // Audio clips are accepted in the list but need no work here, so a mixed selection
            // does not fail.
            if (found.audio != nullptr) continue;
            const domain::MidiClip& clip = *found.midi;
            std::size_t sharing = 0;
            for (const domain::MidiClip& other : state.midiClips)
                if (other.sourceId == clip.sourceId) ++sharing;
            // The count includes the clip itself, so 1 means that nothing else uses its source. It
            // is taken from the unchanged state: if two clips share a source and both are listed,
            // both count 2 and both get a source of their own.
            if (sharing <= 1) continue;
            const domain::MidiSource* source = state.midiSources.find(clip.sourceId);
            if (source == nullptr)
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
            domain::MidiClip unique = clip;
            // The ID joins the clip ID and the base revision: clip c1 at revision 7 gets
            // c1-source-r7. Separating the same clip again at a later revision thus yields a
            // different ID.
            unique.sourceId = EntityId(clip.id.value() + "-source-r" + std::to_string(base_revision));
            // The model keeps a clip's source fixed, so the clip leaves and comes back.
            commands.push_back(domain::RemoveMidiClip{clip.id});
            // The new source is added before the clip that refers to it.
            commands.push_back(domain::AddMidiSource{quorl::interface::copySource(*source, unique.sourceId)});
            commands.push_back(domain::AddMidiClip{std::move(unique)});
        }
        // When there is nothing to separate, the call succeeds without a commit and returns the
        // caller's own base revision.
        if (commands.empty()) return fillResult(result, QUORL_STATUS_OK, base_revision, "Already unique");
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

quorl_status quorl_project_remove_clips(quorl_project* project, uint64_t base_revision, const char* const* clip_ids,
                                        size_t count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || clip_ids == nullptr || count == 0 || !given(key))
            return required(result, "Clips and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        commands.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!given(clip_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every clip ID must be valid");
            const EntityId id(clip_ids[i]);
            // The lookup decides which removal command fits, since the caller passes audio and
            // MIDI clip IDs in one list. A MIDI clip's source gets no removal command.
            const quorl::interface::FoundClip found = quorl::interface::findClip(state, id);
            if (found.audio != nullptr)
                commands.push_back(domain::RemoveAudioRegion{id});
            else if (found.midi != nullptr)
                commands.push_back(domain::RemoveMidiClip{id});
            else
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Clip does not exist");
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.arrangement", result);
    });
}

quorl_status quorl_project_duplicate_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                           const char* new_track_id, const char* name, const char* key,
                                           quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(new_track_id) || !given(name) || !given(key))
            return required(result, "Track, new ID, name, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const EntityId sourceId(track_id);
        const EntityId newId(new_track_id);
        // Points into the local state, and is still read after the loops below. position counts
        // the tracks before the source, so it is the source's index once the loop breaks.
        const domain::Track* track = nullptr;
        std::uint64_t position = 0;
        for (const domain::Track& candidate : state.tracks) {
            if (candidate.id == sourceId) {
                track = &candidate;
                break;
            }
            ++position;
        }
        if (track == nullptr) return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "Track does not exist");

        std::vector<domain::Command> commands;
        // The track is created first because the commands that follow name it by its new ID.
        commands.push_back(domain::AddTrack{newId, name, track->kind, track->audioInput, track->notesInput});
        commands.push_back(domain::SetTrackGain{newId, track->gainDB});
        commands.push_back(domain::SetTrackPan{newId, track->pan});
        if (track->muted) commands.push_back(domain::SetTrackMute{newId, true});
        // A source at index 2 puts its copy at index 3, directly below it.
        commands.push_back(domain::MoveTrack{newId, position + 1});
        for (const domain::ProcessorInstance& processor : state.processors) {
            if (processor.trackId != sourceId) continue;
            domain::ProcessorInstance copy = processor;
            // The copy's ID is derived from the new track ID and the old processor ID. The
            // automation loop below relies on this to find the copied device again.
            copy.id = trackDuplicationId(newId, processor.id);
            copy.trackId = newId;
            for (domain::ProcessorParameter& parameter : copy.parameters)
                parameter.id = trackDuplicationId(newId, parameter.id);
            commands.push_back(domain::AddProcessor{std::move(copy)});
        }
        for (const domain::AudioRegion& clip : state.regions) {
            if (clip.trackId != sourceId) continue;
            domain::AudioRegion copy = clip;
            copy.id = trackDuplicationId(newId, clip.id);
            copy.trackId = newId;
            commands.push_back(domain::AddAudioRegion{std::move(copy)});
        }
        for (const domain::MidiClip& clip : state.midiClips) {
            if (clip.trackId != sourceId) continue;
            const domain::MidiSource* source = state.midiSources.find(clip.sourceId);
            if (source == nullptr)
                return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");
            domain::MidiClip copy = clip;
            copy.id = trackDuplicationId(newId, clip.id);
            copy.trackId = newId;
            // The source ID comes from the new clip's ID, so two clips that share one source on
            // the original track get separate sources on the copy.
            copy.sourceId = EntityId(copy.id.value() + "-source");
            commands.push_back(domain::AddMidiSource{quorl::interface::copySource(*source, copy.sourceId)});
            commands.push_back(domain::AddMidiClip{std::move(copy)});
        }
        for (const domain::AutomationLane& lane : state.automation) {
            // Send lanes stay with the sends, which a copy does not take.
            if (lane.trackId != sourceId || (lane.sendId && !lane.sendId->value().empty())) continue;
            domain::AutomationLane copy = lane;
            copy.id = trackDuplicationId(newId, lane.id);
            copy.trackId = newId;
            // The same derivation as for the copied processors, with the same two inputs, so the
            // lane drives the copy's device and not the original's. This needs the old processor
            // ID, which the lane copy still holds here.
            if (copy.processorId) copy.processorId = trackDuplicationId(newId, *copy.processorId);
            commands.push_back(domain::SetAutomationLane{std::move(copy)});
        }
        if (track->kind != domain::kTrackKindBus)
            commands.push_back(domain::SetTrackInput{newId, track->audioInput, track->notesInput});

        auto& bridge = *project->engine.bridge;
        bool registered = false;
        // A target that is already there is kept. registered records whether this call made the
        // target, so that the failure paths below do not remove one that existed before.
        if (!bridge.targetFor(newId)) {
            // The counter moves on every attempt, so a refused number is never offered again.
            const std::uint32_t target = project->engine.nextRuntimeTarget++;
            if (!bridge.registerTarget(newId, target))
                return fillResult(result, QUORL_STATUS_INTERNAL, base_revision, "Runtime target registration failed");
            registered = true;
        }
        quorl::application::ApplyResult applied;
        try {
            applied = quorl::interface::applyAndRecord(
                *project, quorl::interface::transaction(*project, base_revision, key, std::move(commands),
                                                        "native-ui.duplicate-track"));
        } catch (...) {
            // A throw after the service applied the change leaves the track and its target.
            if (registered && !trackExists(*project, newId)) bridge.unregisterTarget(newId);
            throw;
        }
        if (applied.status != 0) {
            // A nonzero status means the change was not applied, so a target made by this call has
            // no track to serve.
            if (registered) bridge.unregisterTarget(newId);
            return quorl::interface::mapApply(applied, result);
        }
        // A replayed request was applied by an earlier call, so it is not published a second time.
        if (!applied.replayed) {
            bool published = false;
            try {
                published = quorl::interface::republish(*project, false);
            } catch (...) {
                // A throw is treated like a false return. The commit stands by now, so the caller
                // must get the realtime status with the new revision, not an error that suggests
                // nothing changed.
                published = false;
            }
            if (!published)
                return fillResult(result, QUORL_STATUS_REALTIME, applied.revision,
                                  "Project committed but audio graph publication failed");
        }
        return quorl::interface::mapApply(applied, result);
    });
}

} // extern "C"
