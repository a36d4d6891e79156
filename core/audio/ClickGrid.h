#pragma once

#include <cstdint>
#include <vector>

namespace quorl::audio {

// The beats of the tempo map in frames: one segment per tempo-map segment, sorted by
// start frame and by beat index, with the metre. Built on the control side and read by
// the audio thread, which never changes it.
struct ClickGrid {
    struct Segment {
        double startFrame = 0.0;
        double beat = 0.0;  // beat index at the start frame
        double framesPerBeat = 24000.0;
    };

    std::vector<Segment> segments;
    std::uint32_t beatsPerBar = 4;
    std::uint32_t beatUnit = 4;
};

// [any-thread] The segment holding a frame: the last whose start is <= the frame, the
// first for frames before it. The grid must not be empty.
const ClickGrid::Segment& segmentAtFrame(const ClickGrid& grid, double frame) noexcept;
// [any-thread] The segment holding a beat index, by the same rule.
const ClickGrid::Segment& segmentAtBeat(const ClickGrid& grid, double beat) noexcept;

// [any-thread] Frame to quarter notes, and back. Both need a non-empty grid; an empty one
// answers 0.
double quarterAt(const ClickGrid& grid, double frame) noexcept;
double sampleAtQuarter(const ClickGrid& grid, double quarters) noexcept;

} // namespace quorl::audio
