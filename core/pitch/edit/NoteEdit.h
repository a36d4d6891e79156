#pragma once

#include "core/domain/ProjectState.h"

#include <cstdint>

namespace quorl::pitch {

// One edited note, with the fields of the model's pitch edit in the same order.
struct NoteEdit {
    std::uint64_t start = 0;       // first source frame of the edited note
    std::uint64_t end = 0;         // source frame after it
    double centre = 60.0;          // the note's detected centre (note number)
    double shift = 0.0;            // semitones to move the note
    double straighten = 0.0;       // 0 … 1: how far the slow pitch line is pulled onto the centre
    double vibrato = 1.0;          // 0 … 2: factor on the fast deviation
    std::uint64_t transition = 0;  // source frames over which the shift glides in
};

inline NoteEdit toNoteEdit(const domain::PitchEdit& edit) {
    return NoteEdit{edit.start, edit.end, edit.centre, edit.shift, edit.straighten, edit.vibrato, edit.transition};
}

} // namespace quorl::pitch
