#pragma once

#include <optional>
#include <string>
#include <vector>

#include "studio/model/remote/RemoteDevice.h"

namespace quorl::studio {

class Preferences;

// The paired remotes as the user defaults remember them: "remoteDevices", one JSON text of a
// dictionary from device id to its entry, and "remoteMacID", this computer's id for remotes.
// Only the settings are read here; the pairing keys live elsewhere. Main thread.
struct RemoteDevices {
    // Every readable entry, in id order.
    static std::vector<RemoteDevice> all(Preferences& preferences);
    static std::optional<RemoteDevice> device(Preferences& preferences, const std::string& id);
    // Made as a new UUID text and stored on first use; never changes afterwards.
    static std::string macID(Preferences& preferences);
};

} // namespace quorl::studio
