#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "studio/ui/controls/support/Modifiers.h"

namespace quorl::studio::pianoroll {

enum class MoveAxis { time, pitch };

// The pending state of a note move, fed with the pointer's offset from the press (already
// re-anchored for scrolling), the modifiers and the snap step on every drag update.
struct MoveState {
    std::int64_t moveTicks = 0;
    int moveSemitones = 0;
    bool moveLatched = false;
    double moveFine = 0.0;
    std::optional<MoveAxis> moveAxis;
    bool dragStarted = false;
    bool duplicating = false;

    struct Input {
        double dx = 0.0;
        double dy = 0.0;
        Modifiers flags;
        std::optional<std::int64_t> snap; // the grid step; none with the grid off
        double pixelsPerTick = 0.12;
        double noteHeight = 14.0;
        std::int64_t earliest = 0;      // smallest source start among the moved notes
        std::int64_t anchorTimeline = 0; // the anchor note's start on the timeline
    };
    struct Result {
        bool moved = false;            // past the threshold: the preview changed
        bool started = false;          // this update passed the 3-point threshold
        bool semitonesChanged = false; // the whole-semitone offset is new
    };
    Result update(const Input& in);
};

// The edge offset of a resize: positive moves the edge later. `anchorStart` is the anchor's
// timeline start.
std::int64_t resizeTicks(std::int64_t pointerTick, std::int64_t anchorStart, std::int64_t anchorLength, bool left,
                         std::optional<std::int64_t> snap, bool bypassSnap) noexcept;
// A selected note after a resize by `ticks`: the left edge keeps the note's end (its start
// never below 0, its length at least 1), the right edge keeps its start.
struct NoteSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
    friend bool operator==(const NoteSpan&, const NoteSpan&) = default;
};
NoteSpan resized(NoteSpan note, std::int64_t ticks, bool left) noexcept;

// The length of a note drawn with the pencil from `start` to the source tick `pointer`: at
// least one step, rounded to the nearest step.
std::int64_t drawnLength(std::int64_t start, std::int64_t pointer, std::optional<std::int64_t> snap) noexcept;
// The source tick a pencil press places a note at (the grid line at or before the press), or
// none left of the source's start.
std::optional<std::int64_t> pencilTick(std::int64_t pointerTick, std::int64_t clipStart, std::int64_t clipOffset,
                                       std::optional<std::int64_t> snap) noexcept;

// A mute-tool stroke: the first note painted decides the direction.
struct MutePaintState {
    std::set<std::string> ids;
    bool muted = false;
    // True when the note joined the stroke.
    bool paint(const std::string& id, bool noteMuted);
};

} // namespace quorl::studio::pianoroll
