#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quorl::studio {

// Where the user is looking in the arrangement: zoom, scroll and lane heights, shared by the
// canvas and the header column. Only the plain numbers live here so far; main thread only.
class ArrangementViewport {
public:
    double pixelsPerSample = 1.0 / 900.0; // points per sample frame
    double originSample = 0.0;            // the sample at x 0 of the canvas
    double scrollY = 0.0;                 // how far the first lane is scrolled up, in points
    double trackHeight = 78.0;            // a lane without a height of its own
    std::map<std::string, double, std::less<>> trackHeights;
    double laneWidth = 800.0;
    double laneHeight = 400.0;

    // The track's own height when it has one, else the default; as stored, unchecked (the
    // lane stack checks the numbers, see ArrangementLayout.h).
    double height(std::string_view trackID) const {
        const auto found = trackHeights.find(trackID);
        return found != trackHeights.end() ? found->second : trackHeight;
    }
};

} // namespace quorl::studio
