/*
 * Picks the pair of markers that governs an input, then follows the straight line through them.
 * Both directions share the segment search and differ in the key it compares; ticks and frames
 * must strictly increase, or a division could meet zero.
 */
#include "core/domain/WarpMap.h"

#include <cstddef>

namespace quorl::domain {

namespace {

// The segment an input falls in: advances while another segment follows and the input
// is at or past that segment's first marker.
template <typename Key>
std::size_t segmentFor(const std::vector<WarpMarker>& markers, double input, Key key) {
    // Needs two markers or more. The bound keeps markers[i + 1] valid: with ticks 0, 10 and 20,
    // inputs 10 and 25 both give segment 1.
    std::size_t i = 0;
    while (i + 2 < markers.size() && input >= key(markers[i + 1])) ++i;
    return i;
}

double frameOf(const WarpMarker& marker) { return static_cast<double>(marker.sourceFrame); }
double tickOf(const WarpMarker& marker) { return marker.tick; }

} // namespace

double warpSourceAt(const std::vector<WarpMarker>& markers, double tick) {
    if (markers.empty()) return 0.0;
    if (markers.size() == 1) return frameOf(markers[0]);
    const std::size_t i = segmentFor(markers, tick, tickOf);
    const WarpMarker& a = markers[i];
    const WarpMarker& b = markers[i + 1];
    // Between (tick 0, frame 0) and (tick 4, frame 400), tick 1 gives 0 + 1 x 400 / 4 = 100.
    return frameOf(a) + (tick - a.tick) * (frameOf(b) - frameOf(a)) / (b.tick - a.tick);
}

double warpTickAt(const std::vector<WarpMarker>& markers, double sourceFrame) {
    if (markers.empty()) return 0.0;
    if (markers.size() == 1) return markers[0].tick;
    const std::size_t i = segmentFor(markers, sourceFrame, frameOf);
    const WarpMarker& a = markers[i];
    const WarpMarker& b = markers[i + 1];
    return a.tick + (sourceFrame - frameOf(a)) * (b.tick - a.tick) / (frameOf(b) - frameOf(a));
}

} // namespace quorl::domain
