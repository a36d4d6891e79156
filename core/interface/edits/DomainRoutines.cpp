/*
 * Finds clips and makes copied content with IDs derived from the new owner's. The same inputs give
 * the same IDs, so callers need not invent one for each part.
 */
#include "core/interface/edits/DomainRoutines.h"

#include <string>

namespace quorl::interface {

// The pointers lead into state and last no longer than it does; both stay unset when nothing
// matches.
FoundClip findClip(const domain::ProjectState& state, const foundation::EntityId& id) {
    FoundClip found;
    for (const domain::AudioRegion& region : state.regions)
        if (region.id == id) {
            found.audio = &region;
            break;
        }
    for (const domain::MidiClip& clip : state.midiClips)
        if (clip.id == id) {
            found.midi = &clip;
            break;
        }
    return found;
}

domain::MidiSource copySource(const domain::MidiSource& source, const foundation::EntityId& newId) {
    domain::MidiSource copy = source;
    copy.id = newId;
    // Taken for writing even without notes: the copy never shares a list with its original.
    domain::NoteItems& notes = copy.notes.edit().notes;
    const std::string prefix = newId.value() + "-note-";
    for (std::size_t i = 0; i < notes.size(); ++i) notes[i].id = foundation::EntityId(prefix + std::to_string(i + 1));
    return copy;
}

// Track "t2" and copied item "c1" give "t2-c1".
foundation::EntityId trackDuplicationId(const foundation::EntityId& newTrackId, const foundation::EntityId& copiedId) {
    return foundation::EntityId(newTrackId.value() + "-" + copiedId.value());
}

} // namespace quorl::interface
