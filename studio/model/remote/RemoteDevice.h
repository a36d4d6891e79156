#pragma once

#include <string>

namespace quorl::studio {

// A paired companion remote, as the API server sees it: its id, the name its commits carry
// and what it may change. The remote link keeps the rest of the pairing record beside these.
struct RemoteDevice {
    // What a paired remote may do: read only, one track's control, or the whole project's.
    struct Access {
        enum class Kind { read, track, project };
        Kind kind = Kind::read;
        std::string trackID; // for `track` only
        friend bool operator==(const Access& a, const Access& b) {
            return a.kind == b.kind && (a.kind != Kind::track || a.trackID == b.trackID);
        }
    };

    std::string id;
    std::string name;
    Access access = {};
    friend bool operator==(const RemoteDevice&, const RemoteDevice&) = default;
};

} // namespace quorl::studio
