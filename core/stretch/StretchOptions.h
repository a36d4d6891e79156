#pragma once

#include "core/stretch/StretchMode.h"

namespace quorl::stretch {

// How `render` works. A formant ratio other than 1 pre-shapes each frame's spectral
// envelope so that resampling the result by that ratio afterwards (as `renderShifted`
// does) leaves the formants where they were.
struct StretchOptions {
    StretchMode mode = StretchMode::Balanced;
    double formantRatio = 1.0;
};

} // namespace quorl::stretch
