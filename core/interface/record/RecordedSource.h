#pragma once

// The MIDI source made from the notes and controller moves the application captured on an
// armed track during a recording pass.

#include <cstdint>
#include <optional>
#include <string>

#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// Exactly one of the two is set.
struct BuiltSource {
    std::optional<domain::MidiSource> source;
    std::string error;
};

// [any-thread] The source `sourceId`: the notes in order (channel 0, not muted), as long as
// the larger of `lengthTicks` and the end of its last-ending note; each controller lane's
// points below that length, where a point not later than the last kept one replaces it,
// kept when at least one point stays, lanes sorted by controller. The notes get a list of
// their own with a fresh version (none without notes). Error "Every note needs an ID and a
// length" for a note with a null or empty id or a zero length. `notes` may be null only
// with `noteCount` 0; `lanes` is read only when not null; a lane without points is left out.
BuiltSource recordedSource(const foundation::EntityId& sourceId, std::uint64_t lengthTicks,
                           const quorl_midi_note_input* notes, std::uint64_t noteCount,
                           const quorl_controller_lane_input* lanes, std::uint64_t laneCount);

} // namespace quorl::interface
