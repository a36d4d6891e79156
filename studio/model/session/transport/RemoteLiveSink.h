#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

struct quorl_project;

namespace quorl::studio {

// What the remote performance stream plays into, from its own queue: every field is read and
// written under `lock`. The session sets `handle` whenever its engine changes and clears it
// before the engine is destroyed, so the stream never plays into a closed project.
struct RemoteLiveSink {
    std::mutex lock;
    quorl_project* handle = nullptr;
    std::optional<std::string> liveTarget;
    std::set<std::string> playable;
};

} // namespace quorl::studio
