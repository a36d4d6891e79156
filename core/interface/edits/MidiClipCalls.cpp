// Making and changing MIDI clips: an empty clip with its own empty source, a recorded take
// with its notes and controller lanes, and a clip moved, retracked or resized (its source
// grows when the clip would reach past its end, and never shrinks here).

#include <cstdint>
#include <utility>
#include <vector>

#include "core/domain/ApplyCommands.h"
#include "core/domain/Takes.h"
#include "core/interface/CurrentState.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/record/RecordedSource.h"

using quorl::foundation::EntityId;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// Leaves `offsetTicks` at its default; the call that changes a clip is where an offset is set.
domain::MidiClip newClip(const char* clipId, const char* trackId, const char* sourceId, std::uint64_t start,
                         std::uint64_t length) {
    domain::MidiClip clip;
    clip.id = EntityId(clipId);
    clip.trackId = EntityId(trackId);
    clip.sourceId = EntityId(sourceId);
    clip.startTicks = start;
    clip.lengthTicks = length;
    return clip;
}

} // namespace

extern "C" {

// Source and clip get the same length, so a clip of 1920 ticks has a source of 1920 ticks and no
// resize is needed.
quorl_status quorl_project_create_midi_clip(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* clip_id, const char* source_id, uint64_t start_tick,
                                            uint64_t length_ticks, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(track_id) || !given(clip_id) || !given(source_id) || length_ticks == 0 ||
            !given(key))
            return required(result, "Track, clip, source, a nonzero length, and key are required");
        domain::MidiSource source;
        source.id = EntityId(source_id);
        source.lengthTicks = length_ticks;
        std::vector<domain::Command> commands;
        // The source goes first because the clip names it. One commit carries both, so a refusal
        // leaves neither behind.
        commands.push_back(domain::AddMidiSource{std::move(source)});
        commands.push_back(domain::AddMidiClip{newClip(clip_id, track_id, source_id, start_tick, length_ticks)});
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.midi-clip", result);
    });
}

// Plans the recording on a local copy of the state, then commits the planned commands as one step.
// The project itself is not changed before the final commit, so each refusal on the way leaves it
// as it was.
quorl_status quorl_project_create_midi_clip_with_take(quorl_project* project, uint64_t base_revision,
                                                      const char* track_id, const char* clip_id,
                                                      const char* source_id, uint64_t start_tick,
                                                      uint64_t length_ticks, const quorl_midi_note_input* notes,
                                                      uint64_t note_count, const quorl_controller_lane_input* lanes,
                                                      uint64_t lane_count, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // Tested ahead of the general check so that missing lanes get a message of their own.
        if (lanes == nullptr && lane_count > 0) return required(result, "Controller lanes are missing");
        if (project == nullptr || !given(track_id) || !given(clip_id) || !given(source_id) || length_ticks == 0 ||
            !given(key) || (notes == nullptr && note_count > 0))
            return required(result, "Track, clip, source, a nonzero length, and key are required");
        quorl::interface::BuiltSource built = quorl::interface::recordedSource(EntityId(source_id), length_ticks, notes,
                                                                              note_count, lanes, lane_count);
        if (!built.source)
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, built.error.c_str());
        // A working copy, not const, because the source is applied to it below.
        domain::ProjectState state = quorl::interface::currentState(*project);
        std::vector<domain::Command> commands;
        commands.push_back(domain::AddMidiSource{std::move(*built.source)});
        // The take is planned against a state that already holds the new source, since the clip
        // handed over names it. `commands` is kept, because the real commit needs the same source
        // command again.
        if (!domain::applyCommands(state, commands).accepted)
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "The recording could not be added");
        const domain::MidiClip clip = newClip(clip_id, track_id, source_id, start_tick, length_ticks);
        // The third argument is derived from the clip's id: clip "c1" gives "c1-take".
        domain::TakeEdit placed = domain::recordMidiTake(state, clip, std::string(clip_id) + "-take");
        if (!placed.error.empty())
            return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, placed.error.c_str());
        // Appended behind the source command, so the commit runs in the order in which the plan
        // was made.
        for (domain::Command& command : placed.commands) commands.push_back(std::move(command));
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.midi-record", result);
    });
}

// Sets track, start, offset and length together, so a caller changing only one of them passes the
// present values of the others.
quorl_status quorl_project_update_midi_clip(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                            const char* track_id, uint64_t start_tick, uint64_t offset_ticks,
                                            uint64_t length_ticks, const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(clip_id) || !given(track_id) || length_ticks == 0 || !given(key))
            return required(result, "Clip, track, a nonzero length, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        // Points into `state`, which is const and lives to the end of the call, so the pointer
        // stays valid while the commands are built.
        const domain::MidiClip* found = state.midiClips.find(EntityId(clip_id));
        if (found == nullptr) return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI clip does not exist");
        std::vector<domain::Command> commands;
        const domain::MidiSource* source = state.midiSources.find(found->sourceId);
        // An end past the source would be refused by the model; saturating keeps an
        // overflowing sum from wrapping into a smaller length that looks valid.
        const std::uint64_t end =
            offset_ticks > UINT64_MAX - length_ticks ? UINT64_MAX : offset_ticks + length_ticks;
        // The start on the timeline plays no part in this end. With offset 960 and length 2880 the
        // end is 3840: a source of 1920 ticks grows to 3840, one of 5000 stays. If the source is
        // not found there is no resize, and the commit judges the clip.
        if (source != nullptr && source->lengthTicks < end)
            commands.push_back(domain::ResizeMidiSource{source->id, end});
        // Starts from the held clip so that fields this call does not take keep their values.
        domain::MidiClip clip = *found;
        clip.trackId = EntityId(track_id);
        clip.startTicks = start_tick;
        clip.offsetTicks = offset_ticks;
        clip.lengthTicks = length_ticks;
        // Follows the resize, so the source is long enough by the time the clip's new end is
        // applied.
        commands.push_back(domain::UpdateMidiClip{std::move(clip)});
        return commitAll(*project, base_revision, key, std::move(commands), quorl::interface::kDefaultOrigin, result);
    });
}

} // extern "C"
