#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/engine/EngineReadings.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// A group of clips taken as one block that is laid end to end along the timeline. Positions and
// lengths are in pattern units: fractional ticks when the block holds a MIDI clip (`musical`),
// fractional sample frames otherwise. The block itself is copy 0; copy i of a piece starts at the
// piece's start plus i × `step`.
struct RepeatPattern {
    struct Piece {
        Clip clip;           // the clip as it was when the pattern was made
        double start = 0.0;  // pattern units
        double length = 0.0; // pattern units
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // A copy of the run that ended inside it and was made shorter than its piece.
    struct Cut {
        std::string id; // the copy's clip
        int piece = 0;  // index into `pieces`
        int copy = 0;
        double length = 0.0; // pattern units
        friend bool operator==(const Cut&, const Cut&) = default;
    };

    struct Placement {
        int piece = 0;
        int copy = 0;
        std::optional<double> cutLength; // pattern units; none when the copy is whole
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    // What a run up to a target asks of the engine. `preview[k]` is how the clip of `copies[k]`
    // looks afterwards; `placements` has one entry per new copy (lengthenings have none).
    struct Plan {
        std::vector<ClipCopy> copies;
        std::vector<Clip> preview;
        std::vector<Placement> placements;
        double end = 0.0; // the target planned to, after the cap and the snap
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    // One run never holds more than this many copies after the block.
    static constexpr int maximumCopies = 64;

    std::vector<Piece> pieces; // in the order the clips were given
    bool musical = false;
    double origin = 0.0; // the earliest piece start
    double step = 0.0;   // from `origin` to the latest piece end; above 0
    double filled = 0.0; // end of what the run already covers
    std::vector<Cut> cut;

    // The pattern of a clip group; none when the list is empty or the group spans no time.
    static std::optional<RepeatPattern> make(const std::vector<Clip>& clips, const MusicalClock& clock);

    // The copies that fill the timeline up to `until` (sample frames), lengthening the copies of
    // `cut` rather than stacking new ones over them. Reads nothing but this value and the clock.
    Plan plan(std::int64_t until, const MusicalClock& clock) const;

    // The engine start of a copy of `piece` at `at` (pattern units): ticks for a MIDI clip,
    // frames for an audio clip, rounded half away from zero.
    std::int64_t position(const Piece& piece, double at, const MusicalClock& clock) const;

    friend bool operator==(const RepeatPattern&, const RepeatPattern&) = default;
};

} // namespace quorl::studio
