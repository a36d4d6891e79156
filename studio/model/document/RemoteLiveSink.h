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

    // Status a send gives when no engine is attached (neither "queued" nor "no instrument").
    static constexpr int noEngine = 3;

    // [performance-queue] Plays one note (no controller) or controller on the track's instrument
    // through the engine's live input, holding the lock for the whole call, so the engine can
    // not be swapped out under it. The engine's status: 0 queued, 6 no instrument; `noEngine`
    // without a handle. Takes the lock: never call it with the lock held.
    int send(const std::string& track, int channel, int pitch, int velocity, bool on, std::optional<int> controller,
             int value);
};

} // namespace quorl::studio
