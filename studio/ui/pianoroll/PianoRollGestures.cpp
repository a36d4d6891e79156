/*
 * Turns pointer positions and offsets into pending note moves, resizes, pencil notes and mute
 * strokes, without touching the notes themselves. A MoveState carries its threshold, axis and
 * latch from one update to the next and nothing here resets the threshold or latch, so each drag
 * needs a fresh one. The resize and pencil functions keep no state.
 */
#include "studio/ui/pianoroll/PianoRollGestures.h"

#include "studio/model/values/Grid.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio::pianoroll {

MoveState::Result MoveState::update(const Input& in) {
    Result result;
    double dx = in.dx, dy = in.dy;
    if (!dragStarted) {
        // The threshold counts only until it is first passed; afterwards a drag back to the press
        // still updates the move.
        if (std::hypot(dx, dy) < 3.0) return result;
        result.started = true;
    }
    dragStarted = true;
    result.moved = true;
    duplicating = in.flags.contains(Modifier::option);
    if (in.flags.contains(Modifier::shift)) {
        // The axis is chosen once and held until Shift is released; a tie goes to time.
        if (!moveAxis) moveAxis = std::abs(dy) > std::abs(dx) ? MoveAxis::pitch : MoveAxis::time;
        if (*moveAxis == MoveAxis::pitch) dx = 0.0;
        else dy = 0.0;
    } else {
        moveAxis.reset();
    }
    const auto n = static_cast<std::int64_t>(std::trunc(dx / in.pixelsPerTick));
    const std::int64_t lower = -in.earliest;
    const bool snapping = !in.flags.contains(Modifier::control) && in.snap && *in.snap > 0;
    if (snapping) {
        const std::int64_t s = *in.snap;
        if (!moveLatched) {
            // Snaps the distance, not the position, so off-grid notes keep their offset: 170 ticks
            // with step 120 move by 120.
            const std::int64_t rel = std::llround(static_cast<double>(n) / static_cast<double>(s)) * s;
            if (rel >= lower) moveTicks = rel;
            else moveLatched = true;
        }
        // Once a whole step would pass the source's start, the anchor itself snaps to the grid for
        // the rest of the drag. With earliest and anchor at 50, step 120 and n -70, the step of
        // -120 is refused and the move becomes -50.
        if (moveLatched) {
            const std::int64_t a = in.anchorTimeline;
            const std::int64_t grid = std::llround(static_cast<double>(a + n) / static_cast<double>(s)) * s;
            moveTicks = std::max(lower, grid - a);
        }
    } else {
        moveTicks = std::max(lower, n);
    }
    const double rows = -dy / in.noteHeight;
    const auto k = static_cast<int>(std::lround(rows));
    // The remainder in hundredths of a semitone: 20 points up over rows of 14 gives k 1 and 0.43.
    moveFine = in.flags.contains(Modifier::command) ? std::round(rows * 100.0) / 100.0 - k : 0.0;
    if (k != moveSemitones) {
        moveSemitones = k;
        result.semitonesChanged = true;
    }
    return result;
}

std::int64_t resizeTicks(std::int64_t pointerTick, std::int64_t anchorStart, std::int64_t anchorLength, bool left,
                         std::optional<std::int64_t> snap, bool bypassSnap) noexcept {
    const std::int64_t t = bypassSnap ? pointerTick : Snap::ticks(pointerTick, snap);
    // The shortest length is half a step, so step 240 allows 120; without a grid it is 30.
    const std::int64_t least = !snap ? 30 : *snap < 2 ? 1 : *snap / 2;
    if (left) return std::min(anchorLength - least, t - anchorStart);
    return std::max(least - anchorLength, t - (anchorStart + anchorLength));
}

NoteSpan resized(NoteSpan note, std::int64_t ticks, bool left) noexcept {
    if (left) {
        const std::int64_t end = note.start + note.length;
        const std::int64_t start = std::max<std::int64_t>(note.start + ticks, 0);
        return {start, std::max<std::int64_t>(end - start, 1)};
    }
    return {note.start, std::max<std::int64_t>(note.length + ticks, 1)};
}

std::int64_t drawnLength(std::int64_t start, std::int64_t pointer, std::optional<std::int64_t> snap) noexcept {
    const std::int64_t s = snap && *snap > 0 ? *snap : 1;
    const std::int64_t end = std::max(start + s, Snap::ticks(pointer, snap));
    return end - start;
}

std::optional<std::int64_t> pencilTick(std::int64_t pointerTick, std::int64_t clipStart, std::int64_t clipOffset,
                                       std::optional<std::int64_t> snap) noexcept {
    std::int64_t t = pointerTick;
    // Division drops the remainder, so 500 with step 240 gives 480; negative ticks end at 0 below.
    if (snap && *snap > 0) t = (t / *snap) * *snap;
    t = std::max<std::int64_t>(t, 0);
    const std::int64_t q = t - clipStart + clipOffset;
    if (q < 0) return std::nullopt;
    return q;
}

bool MutePaintState::paint(const std::string& id, bool noteMuted) {
    // Must run before the insert, because an empty set is what marks the stroke's first note.
    if (ids.empty()) muted = !noteMuted;
    return ids.insert(id).second;
}

} // namespace quorl::studio::pianoroll
