#pragma once

#include <optional>
#include <string>

#include "studio/model/placement/DeviceDragText.h"

namespace quorl::studio {

// Where a dragged device or built-in instrument may land: a refusal notice, or none when the
// drop may go ahead. Plain rules over the payload and what the target is; the session carries
// the drop out.
struct DevicePlacementRules {
    // The master counts with the buses: neither takes an instrument.
    enum class Target { newTrack, track, bus, master };
    static std::optional<std::string> refusal(const DeviceDragText::Payload& payload, Target target);
};

} // namespace quorl::studio
