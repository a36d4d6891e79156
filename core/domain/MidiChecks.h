#pragma once

// The limits of MIDI notes, controller lanes and MIDI clips, shared by the MIDI commands
// and by the code that builds MIDI edits (takes). Each returns an empty text when the
// record is acceptable, else the sentence naming the first rule it breaks.

#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// Checks one note against the source it will live in (its length, not its other notes).
std::string validateMidiNote(const MidiSource& source, const MidiNote& note);

// Checks one controller lane against its source. A lane without points passes: the
// callers decide whether an empty lane means "clear" or is an error.
std::string validateControllerLane(const MidiSource& source, const ControllerLane& lane);

// Checks a clip's track, source and window against the state.
std::string validateMidiClip(const ProjectState& state, const MidiClip& clip);

} // namespace quorl::domain
