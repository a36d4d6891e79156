#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/timeline/PlaybackPlan.h"

namespace quorl::timeline {

// A triple buffer carrying the playback plan from one control-side producer to the audio
// thread. The producer fills its own slot and swaps it into the middle with the fresh flag
// (release); the reader swaps its slot with the middle when the flag is set (acquire), so
// each side owns exactly one slot between swaps and the newest plan always wins: plans
// published between two takes are never seen. Capacity: one waiting plan; publishing over
// it replaces it.
class PlanExchange {
public:
    PlanExchange() = default;
    PlanExchange(const PlanExchange&) = delete;
    PlanExchange& operator=(const PlanExchange&) = delete;

    // [control-thread] One producer at a time. False, publishing nothing, when the plan
    // holds more than 1024 entries.
    bool publish(const PlaybackPlan& plan) noexcept;

    // [audio-thread] When a plan was published since the last take, copies it into `out`
    // and returns true; else false and `out` is untouched. Never locks or allocates.
    bool takeOne(PlaybackPlan& out) noexcept;

private:
    static constexpr std::uint32_t kFresh = 4;
    static constexpr std::uint32_t kIndexMask = 3;

    std::array<PlaybackPlan, 3> slots_{};
    std::uint32_t writer_ = 0;  // producer only
    std::uint32_t reader_ = 1;  // audio thread only
    std::atomic<std::uint32_t> middle_{2};
};

} // namespace quorl::timeline
