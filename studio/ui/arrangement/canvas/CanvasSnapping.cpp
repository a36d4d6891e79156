// Where moves, trims, seeks and repeats land: on the grid, or on whole copies of a pattern.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/session/Session.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace canvasdrawing {

// Turns a pointer position into the place an edit lands: a grid line, a distance to move by, or
// the end of a whole copy of a pattern. The free functions do the arithmetic on a SnapGrid, which
// pairs the clock with a step in ticks resolved for the current zoom; the canvas methods build a
// fresh grid per call and forward to them. Positions come and go in samples, while grid rounding
// happens in ticks. Bypass turns snapping off, but the limits at zero and at the filled end still
// hold.
SnapGrid SnapGrid::of(const MusicalClock& clock, GridDivision division, double pixelsPerSample) {
    return SnapGrid{clock, resolvedTicks(division, clock, pixelsPerSample * samplesPerTick(clock), 14.0),
                    pixelsPerSample};
}

std::int64_t snappedSample(const SnapGrid& grid, std::int64_t sample, bool bypass) noexcept {
    const std::int64_t s = std::max<std::int64_t>(sample, 0);
    // Without a grid the position stays where it is: a round trip through whole ticks would
    // move it by up to half a tick.
    if (bypass || !grid.step) return s;
    return samplesForTicks(grid.clock, Snap::ticks(ticksForSamples(grid.clock, s), grid.step));
}

std::int64_t snappedDelta(const SnapGrid& grid, std::int64_t proposed, std::int64_t original, std::int64_t earliest,
                          bool& latched, bool bypass) noexcept {
    // The shift may carry the position at earliest down to sample 0 and no further.
    const std::int64_t floor = -earliest;
    if (bypass) return std::max(proposed - original, floor);
    const MusicalClock& clock = grid.clock;
    const std::int64_t floorTicks = -ticksForSamples(clock, earliest);
    const std::int64_t t0 = ticksForSamples(clock, original);
    const std::int64_t d = ticksForSamples(clock, proposed) - t0;
    std::int64_t c = 0;
    if (!grid.step || *grid.step < 1) {
        c = std::max(d, floorTicks);
    } else {
        const auto step = static_cast<double>(*grid.step);
        bool relative = false;
        if (!latched) {
            // Until latched, the shift is a whole number of steps, so an off-grid start keeps its
            // distance from the line: t0 = 100, step 960 and d = 900 give c = 960, which lands on
            // tick 1060.
            c = *grid.step * rounded(static_cast<double>(d) / step);
            if (c >= floorTicks)
                relative = true;
            else
                latched = true;
        }
        // Once a relative step would cross the timeline start, the landing point itself snaps, and
        // goes on doing so while the flag stays set: t0 = 100 and d = 900 then give 960 - 100 =
        // 860, which lands on tick 960.
        if (!relative) c = std::max(*grid.step * rounded(static_cast<double>(t0 + d) / step) - t0, floorTicks);
    }
    if (c == 0) return 0;
    // Keeps the fraction of a tick that original had beyond t0; a latched drag gives it up to land
    // exactly on the line.
    const std::int64_t offset = latched ? 0 : original - samplesForTicks(clock, t0);
    return std::max(offset + samplesForTicks(clock, t0 + c) - original, floor);
}

std::optional<std::int64_t> repeatTarget(const SnapGrid& grid, const RepeatSpan& span, std::int64_t sample,
                                         bool bypass) noexcept {
    const MusicalClock& clock = grid.clock;
    const auto toSamples = [&](double at) { return span.musical ? clock.samplesAtTicks(at) : at; };
    const std::int64_t end = rounded(toSamples(span.filled));
    const std::int64_t snapped = snappedSample(grid, sample, bypass);
    const auto past = [end](std::int64_t candidate) -> std::optional<std::int64_t> {
        if (candidate > end) return candidate;
        return std::nullopt;
    };
    if (bypass || !(span.step > 0.0)) return past(snapped);
    const double p = span.musical ? clock.ticksAtSample(static_cast<double>(sample)) : static_cast<double>(sample);
    const double k = std::round((p - span.origin) / span.step) - 1.0;
    // The nearest boundary is the origin or earlier, so there is no whole copy to end on and the
    // grid decides.
    if (k < 0.0) return past(snapped);
    const std::int64_t b = rounded(toSamples(span.origin + span.step * (k + 1.0)));
    const auto distance = [sample](std::int64_t s) { return std::abs(static_cast<double>(s - sample)); };
    std::int64_t candidate = b;
    // Within 10 pixels the copy boundary wins even over a nearer grid line. With b = 2000 and
    // sample 2300, a zoom of 0.01 makes the gap 3 pixels and b holds; at 0.1 it is 30, and a grid
    // line at 2250 wins.
    if (distance(b) * grid.pixelsPerSample > 10.0 && distance(snapped) < distance(b)) candidate = snapped;
    return past(candidate);
}

} // namespace canvasdrawing

using namespace canvasdrawing;

std::int64_t ArrangementCanvas::snappedSample(std::int64_t sample, bool bypass) const {
    const SnapGrid grid =
        SnapGrid::of(laneState.clock, session.grid(), session.arrangementViewport().pixelsPerSample());
    return canvasdrawing::snappedSample(grid, sample, bypass);
}

// Not const, because the latch is passed by reference and must last from one pointer move to the
// next; snappedDelta sets it but does not clear it.
std::int64_t ArrangementCanvas::snappedDelta(std::int64_t proposed, std::int64_t original, bool bypass) {
    const SnapGrid grid =
        SnapGrid::of(laneState.clock, session.grid(), session.arrangementViewport().pixelsPerSample());
    return canvasdrawing::snappedDelta(grid, proposed, original, dragEarliest, dragLatched, bypass);
}

std::optional<std::int64_t> ArrangementCanvas::repeatTarget(const RepeatPattern& pattern, std::int64_t sample,
                                                            bool bypass) const {
    const SnapGrid grid =
        SnapGrid::of(laneState.clock, session.grid(), session.arrangementViewport().pixelsPerSample());
    return canvasdrawing::repeatTarget(grid, {pattern.musical, pattern.origin, pattern.step, pattern.filled}, sample,
                                       bypass);
}

} // namespace quorl::studio
