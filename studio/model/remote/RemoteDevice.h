#pragma once

#include <string>

namespace quorl::studio {

// A paired companion remote, as the API server sees it: its id and the name its commits carry.
// The remote link keeps the rest of the pairing record beside these.
struct RemoteDevice {
    std::string id;
    std::string name;
    friend bool operator==(const RemoteDevice&, const RemoteDevice&) = default;
};

} // namespace quorl::studio
