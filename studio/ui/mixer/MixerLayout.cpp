/*
 * Turns the tracks' device and send counts into the single rack height that the panel's strips
 * share.
 */
#include "studio/ui/mixer/MixerLayout.h"

#include <algorithm>

namespace quorl::studio {

double MixerLayout::naturalRack(const TrackSlice& slice) { return naturalRack(slice.devices.size(), slice.sends.size()); }

double MixerLayout::panelRack(const std::vector<TrackSlice>& slices) {
    double largest = 0;
    for (const TrackSlice& slice : slices) largest = std::max(largest, naturalRack(slice));
    // Six devices and one send need 194, so the panel gets 132.
    return std::min(largest, rackCap);
}

} // namespace quorl::studio
