#pragma once

// Take recording and comping as pure functions: each reads a project state and returns
// the domain commands that make the change, for the caller to apply as one
// transaction. Lane 0 of a track is what plays; lanes 1 to 64 hold takes, shared by the
// track's audio and MIDI clips.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/Commands.h"

namespace quorl::domain {

// The commands of one take edit, only clip additions, updates and removals, each with a
// whole clip or a clip id; or a refusal. When `error` is not empty, `commands` is empty.
struct TakeEdit {
    std::vector<Command> commands;
    std::string error;
    friend bool operator==(const TakeEdit&, const TakeEdit&) = default;
};

// Places a recorded audio clip (on lane 0) on its track. What it covers on lane 0 is
// kept: the first recording over a stretch copies what played there to a new take lane
// and puts the new pass on the lane after it; later passes each get the next lane. New
// clip ids are `prefix`, "-" and a counter, skipping ids already in use.
TakeEdit recordTake(const ProjectState& state, const AudioRegion& audioClip, std::string_view prefix);
TakeEdit recordMidiTake(const ProjectState& state, const MidiClip& midiClip, std::string_view prefix);
// An audio and a MIDI clip recorded in one pass on one track; both share the lanes made.
TakeEdit recordTakes(const ProjectState& state, const AudioRegion& audioClip, const MidiClip& midiClip,
                     std::string_view prefix);

// Plays the stretch of take lane `lane` that lies in the ranges instead of what played
// there: audio takes are cut by the frame range, MIDI takes by the tick range. An end of
// all ones reaches the end of every take.
TakeEdit compLane(const ProjectState& state, const EntityId& trackId, std::uint32_t lane, std::uint64_t startFrame,
                  std::uint64_t endFrame, std::uint64_t startTick, std::uint64_t endTick, std::string_view prefix);

// Removes every take of the track, audio first, then MIDI; lane 0 stays as it is.
TakeEdit flattenTakes(const ProjectState& state, const EntityId& trackId);

} // namespace quorl::domain
