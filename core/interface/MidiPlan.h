#pragma once

// The two publication steps that feed the instrument bank: the MIDI playback plan of every
// playing MIDI clip with the slot assignment of the tracks, and the sampler patch set.

#include "core/application/ProjectSnapshot.h"
#include "core/interface/ProjectHandle.h"

namespace quorl::interface {

// [control-thread] Keeps the slot map (a track keeps its slot; a new track takes the lowest
// free one), builds the MIDI playback plan of the snapshot's playing MIDI clips in timeline
// frames, finishes it and hands it to the bank. Throws only on memory exhaustion.
void publishMidi(quorl_project& project, const application::ProjectSnapshot& snapshot);

// [control-thread] When the sampler patch texts, the slot assignment, the decoded asset count
// or the tempo changed since the last set, prepares every slotted track's sampler patch (a
// malformed text leaves the track on the built-in keys) and hands the new set to the bank.
// Throws only on memory exhaustion.
void publishSamplers(quorl_project& project, const application::ProjectSnapshot& snapshot);

} // namespace quorl::interface
