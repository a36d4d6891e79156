#pragma once

#include <string>

namespace quorl::platform {

// A device as the audio system names it: its API and its name. Indices shift when devices
// come and go; the name does not, so the engine compares devices by identity.
struct AudioDeviceIdentity {
    std::string api;
    std::string name;

    bool operator==(const AudioDeviceIdentity&) const = default;
};

} // namespace quorl::platform
