#pragma once

namespace quorl::studio {

// What the desktop says about motion and interface sounds (GNOME's "enable-animations" and
// "event-sounds"); a missing schema or key counts as on.
struct SystemLook {
    static bool animationsOn();
    static bool eventSoundsOn();
};

} // namespace quorl::studio
