#pragma once

// Turns the sparse, curved points of note slides and controller lanes into the discrete
// events that instruments receive. The inputs are points as the MIDI commands accept
// them: in non-decreasing tick order, at most two at one tick.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

struct ControllerEvent {
    std::uint64_t tick = 0;  // in the source's ticks
    std::uint16_t value = 0;
    friend bool operator==(const ControllerEvent&, const ControllerEvent&) = default;
};

// [any-thread] Pure. The shaped fraction of a segment at fraction f (0 <= f < 1) for the
// curve c of the segment's first point: (e^(6c*f) - 1) / (e^(6c) - 1) with c clamped to
// -1..1, and f itself (a straight line) when |c| < 0.000001 or c is not a number.
double curveShape(double fraction, double curve);

// [any-thread] Pure; allocates only the result. A note's slide points as pitch offsets
// {tick from the note's start, semitones, curve 0} below `lengthTicks`, sampled every
// max(stepTicks, 1) ticks between points; an event is kept only when it moves the pitch
// by 0.01 semitones or more from the last one.
std::vector<PitchPoint> bendEvents(std::span<const PitchPoint> points, std::uint64_t lengthTicks,
                                   std::uint64_t stepTicks);

// [any-thread] Pure. The lane's value at `tick`; absent only for a lane without points.
// Before the first point the first value holds; control changes 64 to 69 step.
std::optional<std::uint16_t> controllerValueAt(const ControllerLane& lane, std::uint64_t tick);

// [any-thread] Pure; allocates only the result. The lane's values within
// [fromTicks, toTicks), beginning with the value in force at `fromTicks` when the lane
// starts earlier; no two consecutive events carry the same value.
std::vector<ControllerEvent> controllerEvents(const ControllerLane& lane, std::uint64_t fromTicks,
                                              std::uint64_t toTicks, std::uint64_t stepTicks);

} // namespace quorl::domain
