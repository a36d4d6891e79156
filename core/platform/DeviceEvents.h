#pragma once

namespace quorl::platform {

// What changed since the last poll of an audio device back-end.
struct DeviceEvents {
    bool defaultOutputChanged = false;  // the system's default output is now another device
    bool rateChanged = false;           // the open device's nominal rate changed
    bool deviceGone = false;            // the open device stopped being alive

    bool any() const noexcept { return defaultOutputChanged || rateChanged || deviceGone; }
};

} // namespace quorl::platform
