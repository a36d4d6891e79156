#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "remotelink/wire/Bytes.h"

namespace quorl::studio {

// One paired companion remote: who it is, what it may do, its device key and when it paired
// and last proved that key. Read and written only through `RemoteDevices`. The key is secret:
// it is never printed, logged or written to the settings.
struct RemoteDevice {
    using Time = std::chrono::system_clock::time_point;

    // What a paired remote may do: read only, one track's control, or the whole project's.
    struct Access {
        enum class Kind { read, track, project };
        Kind kind = Kind::read;
        std::string trackID; // for `track` only

        static Access read() { return {Kind::read, {}}; }
        static Access track(std::string id) { return {Kind::track, std::move(id)}; }
        static Access project() { return {Kind::project, {}}; }
        // The stored word and the pair reply's: "read", "track" or "project".
        std::string_view word() const {
            return kind == Kind::project ? "project" : kind == Kind::track ? "track" : "read";
        }
        friend bool operator==(const Access& a, const Access& b) {
            return a.kind == b.kind && (a.kind != Kind::track || a.trackID == b.trackID);
        }
    };

    std::string id;
    std::string name;
    Access access = {};
    std::string model = {};
    remotelink::Bytes key = {}; // 32 bytes once stored
    Time paired = {};           // the epoch when never recorded
    std::optional<Time> lastSeen = {};
    friend bool operator==(const RemoteDevice&, const RemoteDevice&) = default;
};

} // namespace quorl::studio
