/*
 * Converts between frames and quarter notes by finding the segment that holds the input and
 * running along its constant tempo. The two directions mirror each other and both search by binary
 * search, so segments must ascend in start frame and in beat alike.
 */
#include "core/audio/ClickGrid.h"

#include <algorithm>

namespace quorl::audio {

namespace {

// Quarter notes per beat unit: 4/u, with units below 2 counted as one quarter per beat.
double unitOf(const ClickGrid& grid) noexcept { return grid.beatUnit < 2 ? 1.0 : static_cast<double>(grid.beatUnit); }

} // namespace

const ClickGrid::Segment& segmentAtFrame(const ClickGrid& grid, double frame) noexcept {
    const auto& s = grid.segments;
    auto it = std::upper_bound(s.begin(), s.end(), frame,
                               [](double f, const ClickGrid::Segment& seg) { return f < seg.startFrame; });
    return it == s.begin() ? s.front() : *(it - 1);
}

const ClickGrid::Segment& segmentAtBeat(const ClickGrid& grid, double beat) noexcept {
    const auto& s = grid.segments;
    auto it = std::upper_bound(s.begin(), s.end(), beat,
                               [](double b, const ClickGrid::Segment& seg) { return b < seg.beat; });
    return it == s.begin() ? s.front() : *(it - 1);
}

double quarterAt(const ClickGrid& grid, double frame) noexcept {
    if (grid.segments.empty()) return 0.0;
    const auto& seg = segmentAtFrame(grid, frame);
    // Before the first segment the offset is negative, so its tempo extends backwards; the last
    // one runs on without end.
    const double beats = seg.beat + (frame - seg.startFrame) / seg.framesPerBeat;
    return beats * 4.0 / unitOf(grid);
}

double sampleAtQuarter(const ClickGrid& grid, double quarters) noexcept {
    if (grid.segments.empty()) return 0.0;
    // With beatUnit 8, 3 quarters are beat 6.
    const double beats = quarters * unitOf(grid) / 4.0;
    const auto& seg = segmentAtBeat(grid, beats);
    return seg.startFrame + (beats - seg.beat) * seg.framesPerBeat;
}

} // namespace quorl::audio
