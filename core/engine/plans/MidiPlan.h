#pragma once

// The two publication steps that feed the instrument bank: the MIDI playback plan of every
// playing MIDI clip with the slot assignment of the tracks, and the sampler patch set.

#include <cstdint>
#include <vector>

#include "core/application/ProjectSnapshot.h"
#include "core/domain/ProjectState.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

// One playing MIDI clip's events in timeline frames, each list in the order the whole plan
// keeps it, with what they were built from: the notes' version (which names their content
// within the process), the controller lanes, the clip's placement and its track's slot (the
// tempo is the same for every part of one build). The MIDI plan is merged from these parts,
// so a note edit converts and sorts the notes of its own clip alone.
struct MidiClipPart {
    std::uint64_t notesVersion = 0;
    std::vector<domain::ControllerLane> lanes;
    std::uint64_t startTicks = 0;
    std::uint64_t offsetTicks = 0;
    std::uint64_t lengthTicks = 0;
    std::uint16_t slot = 0;

    // A note off with the start frame of its note, which orders equal end frames across clips.
    struct End {
        std::uint64_t startFrame = 0;
        instrument::ScheduledEnd end;
    };
    std::vector<instrument::ScheduledNote> notes;  // by start frame
    std::vector<End> ends;                         // by end frame, then start frame
    std::vector<instrument::ScheduledController> controllers;  // by frame
    std::vector<instrument::ScheduledTuning> tunings;          // by frame
    std::uint64_t longestNoteFrames = 0;
};

// [control-thread] Keeps the slot map (a track keeps its slot; a new track takes the lowest
// free one), builds the MIDI playback plan of the snapshot's playing MIDI clips in timeline
// frames and hands it to the bank. With `keepClips`, a clip whose notes, controllers,
// placement, slot and tempo are those of its part in the last plan keeps that part; without,
// every part is built anew. Either way the plan is the one the clips' events would make
// sorted whole. Throws only on memory exhaustion.
void publishMidi(ProjectEngine& engine, const application::ProjectSnapshot& snapshot, bool keepClips = false);

// [control-thread] When the sampler patch texts, the slot assignment, the decoded asset count
// or the tempo changed since the last set, prepares every slotted track's sampler patch (a
// malformed text leaves the track on the built-in keys) and hands the new set to the bank.
// Throws only on memory exhaustion.
void publishSamplers(ProjectEngine& engine, const application::ProjectSnapshot& snapshot);

} // namespace quorl::engine
