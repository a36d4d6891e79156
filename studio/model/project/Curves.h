#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// The shaped fraction of a segment at fraction `f`: a straight line for |curve| ≤ 1e-6 (or
// NaN), else (e^(k f) − 1) / (e^k − 1) with k = 6 × curve limited to −1…1.
double curveFraction(double f, double curve) noexcept;

// One controller lane of a MIDI source, its points in tick order.
struct ControllerLaneShape {
    int number = 0;
    std::vector<ControllerPoint> points;
    // Switch controllers 64-69 hold each value until the next point.
    std::optional<int> valueAt(std::int64_t tick) const noexcept;
    // The same value for ticks asked in ascending order: `cursor` (0 at first) remembers the
    // segment reached, so a walk along the lane costs its samples plus its points.
    std::optional<int> valueAt(std::int64_t tick, std::size_t& cursor) const noexcept;

private:
    int valueIn(std::size_t segment, std::int64_t tick) const noexcept;
};

// 0-127 control changes, 128 pitch bend, 129 channel aftertouch.
struct MidiController {
    int number = 0;
    static const std::vector<MidiController>& common();
    std::string title() const;
    std::string label(int value) const;
    friend bool operator==(const MidiController&, const MidiController&) = default;
};

// Converts between a clip's source frames and its ticks from the anchor through the warp
// markers, extending the first and the last segment beyond the ends. Needs two markers.
struct WarpMap {
    std::vector<WarpMarker> markers;
    MusicalClock clock;
    double anchorTick = 0.0;
    double tickAtSourceFrame(double frame) const noexcept;
    double sourceFrameAtTick(double tick) const noexcept;
};

} // namespace quorl::studio
