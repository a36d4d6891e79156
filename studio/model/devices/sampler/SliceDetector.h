#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quorl::studio {

class WaveformPyramid;

// Slice points of a sampler zone, found from its source's waveform. Positions are frames of
// the source, ascending, the first always the range's start. Main thread only; the pyramid is
// read, never changed.
struct SliceDetector {
    // `count` evenly spaced positions from `start` (the count held to 1-64), each rounded down
    // to a whole frame. An empty or reversed range gives the start alone.
    static std::vector<std::int64_t> equal(std::int64_t start, std::int64_t end, int count);
    // The frames where the overview's level jumps above the mean of the (up to) four points
    // before it by more than a share of the span's loudest level: 0.5 − 0.44 × sensitivity, the
    // sensitivity held to at most 1 (a negative or NaN one gives 0.5). Each is moved back to
    // where its rise begins. Hits come at least 12 overview points apart and a slice lies more than four points
    // after the one before it; the list stops once it holds `maximum` positions. A span of fewer
    // than nine base points, a silent one or no pyramid gives the start alone.
    static std::vector<std::int64_t> transients(const std::shared_ptr<WaveformPyramid>& pyramid, std::int64_t start,
                                                std::int64_t end, double sensitivity, int maximum);
};

} // namespace quorl::studio
