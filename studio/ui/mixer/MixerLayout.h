#pragma once

#include <cstddef>
#include <vector>

#include "studio/model/project/TrackSlice.h"

namespace quorl::studio {

// The mixer's sizes as plain numbers, so the panel and its tests agree without widgets.
namespace MixerLayout {

inline constexpr double stripWidth = 96;
inline constexpr double stripSpacing = 6;
inline constexpr double rowPadding = 8;
inline constexpr double rackCap = 132;
inline constexpr double rackFloor = 20;

// The rack height a strip needs to show every device and send without scrolling: 20 a device,
// 34 a send, and 40 for the add buttons and gaps, so an empty strip needs 40.
constexpr double naturalRack(std::size_t devices, std::size_t sends) {
    return 20.0 * double(devices) + 21 + 34.0 * double(sends) + 19;
}
double naturalRack(const TrackSlice& slice);

// The one rack height every strip of the panel gets: the largest natural height, capped at 132
// so a crowded track scrolls rather than push the faders off the panel; 0 without tracks.
double panelRack(const std::vector<TrackSlice>& slices);

// What a strip shows at a content height: the pan control from 298 points, and below 220 the
// compact form without the rack or the level meter.
struct StripMode {
    bool showsPan = false;
    bool tiny = false;
    friend bool operator==(const StripMode&, const StripMode&) = default;
};
constexpr StripMode stripMode(double height) { return {height >= 298, height < 220}; }

// The dock's height until the user sizes it: a strip then stands 349 points tall in the panel
// under the dock's tabs, so it shows its pan knob, and its fader keeps some 80 points of travel
// beside a rack of two devices. The sampler raises the dock to the same height.
inline constexpr double firstDockHeight = 400;

// The left edge of strip k in the scrolling row.
constexpr double stripX(std::size_t k) { return rowPadding + double(k) * (stripWidth + stripSpacing); }

} // namespace MixerLayout

} // namespace quorl::studio
