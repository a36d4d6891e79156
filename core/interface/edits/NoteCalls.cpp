// Writing the notes of one MIDI source from the piano roll: notes added or rewritten, each
// with an optional new pitch slide, and notes removed, as one history step. Every clip that
// plays the source hears the change.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interface/CurrentState.h"
#include "core/interface/edits/CallFrame.h"

using quorl::foundation::EntityId;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

extern "C" {

// Builds one list in a fixed order: growing the source if needed, then the removals, then the
// written notes. Nothing is committed until every id and slide has passed, so a refusal halfway
// through leaves the source unchanged.
quorl_status quorl_project_write_midi_notes_with_slides(quorl_project* project, uint64_t base_revision,
                                                        const char* source_id, const quorl_midi_note_input* notes,
                                                        const quorl_note_slide* slides, uint64_t write_count,
                                                        const char* const* removed_ids, uint64_t remove_count,
                                                        const char* key, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        // The sum of the counts can wrap: with a `write_count` of UINT64_MAX and 2 removals it
        // becomes 1, which is less than `write_count` and is refused. The sum sizes the
        // reservation below.
        if (project == nullptr || !given(source_id) || !given(key) || (notes == nullptr && write_count > 0) ||
            write_count + remove_count == 0 || write_count + remove_count < write_count ||
            (removed_ids == nullptr && remove_count > 0))
            return required(result, "Source, note changes, and key are required");
        const domain::ProjectState state = quorl::interface::currentState(*project);
        const domain::MidiSource* source = state.midiSources.find(EntityId(source_id));
        if (source == nullptr) return refuse(result, QUORL_STATUS_NOT_FOUND, base_revision, "MIDI source does not exist");

        std::vector<domain::Command> commands;
        commands.reserve(write_count + remove_count + 1);
        // Collects the latest end among the written notes. Notes at 0 with length 480 and at 960
        // with length 240 give 1200: a source of 1000 ticks grows to 1200, one of 1920 stays, as
        // this call does not shrink a source.
        std::uint64_t end = 0;
        for (std::uint64_t i = 0; i < write_count; ++i) {
            if (!given(notes[i].id))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every note needs an ID");
            // An end that wraps is left to the model's range check on the note itself.
            const std::uint64_t noteEnd = notes[i].start_tick + notes[i].length_ticks;
            if (noteEnd > end) end = noteEnd;
        }
        // Placed ahead of the notes so that they fit the source when they are applied.
        if (end > source->lengthTicks) commands.push_back(domain::ResizeMidiSource{source->id, end});
        for (std::uint64_t i = 0; i < remove_count; ++i) {
            if (!given(removed_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every removed note needs an ID");
            commands.push_back(domain::RemoveMidiNote{source->id, EntityId(removed_ids[i])});
        }

        // The notes as the source held them before this call's removals. A few written notes
        // are looked up one by one; a map of the whole source pays off only for many.
        const auto& held = source->notes.notes();
        constexpr std::uint64_t kLookedUpOneByOne = 16;
        // Holds pointers to the notes inside `state`, which stays unchanged for the whole call.
        std::unordered_map<EntityId, const domain::MidiNote*> existing;
        if (write_count > kLookedUpOneByOne) {
            existing.reserve(held.size());
            for (const domain::MidiNote& note : held) existing.emplace(note.id, &note);
        }
        // Both ways give the same answer, with null for an unknown id: 16 written notes are
        // searched for in the list, 17 use the map. If an id occurred twice, the first note would
        // win in both, since emplace does not replace an entry.
        const auto heldNote = [&](const EntityId& id) -> const domain::MidiNote* {
            if (write_count > kLookedUpOneByOne) {
                const auto found = existing.find(id);
                return found == existing.end() ? nullptr : found->second;
            }
            const auto found =
                std::find_if(held.begin(), held.end(), [&](const domain::MidiNote& n) { return n.id == id; });
            return found == held.end() ? nullptr : &*found;
        };
        for (std::uint64_t i = 0; i < write_count; ++i) {
            const quorl_midi_note_input& input = notes[i];
            domain::MidiNote note;
            note.id = EntityId(input.id);
            note.channel = 0;
            note.pitch = input.pitch;
            note.velocity = input.velocity;
            note.start = input.start_tick;
            note.length = input.length_ticks;
            const domain::MidiNote* before = heldNote(note.id);
            // The input has no mute setting, so a rewritten note takes it from the held one;
            // otherwise editing a muted note would reset it.
            if (before != nullptr) note.muted = before->muted;
            // `slides` runs parallel to `notes`, so it needs `write_count` entries unless it is
            // null.
            const quorl_note_slide* slide = slides != nullptr ? &slides[i] : nullptr;
            // Three cases: without a replacement the held slide is kept; a replacement with points
            // sets a new one; a replacement with a count of 0 matches neither branch, leaving
            // `bend` empty and so removing the slide.
            if (slide == nullptr || slide->replace == 0) {
                if (before != nullptr) note.bend = before->bend;
            } else if (slide->count > 0) {
                if (slide->points == nullptr)
                    return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "A slide needs its points");
                note.bend.reserve(slide->count);
                for (std::uint64_t p = 0; p < slide->count; ++p)
                    note.bend.push_back(
                        domain::PitchPoint{slide->points[p].tick, slide->points[p].semitones, slide->points[p].curve});
            }
            // The caller does not say whether a note is new: an id the source holds becomes an
            // update, any other an addition.
            if (before != nullptr)
                commands.push_back(domain::UpdateMidiNote{source->id, std::move(note)});
            else
                commands.push_back(domain::AddMidiNote{source->id, std::move(note)});
        }
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.piano-roll", result);
    });
}

} // extern "C"
