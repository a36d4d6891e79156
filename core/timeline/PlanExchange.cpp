#include "core/timeline/PlanExchange.h"

namespace quorl::timeline {

bool sameClips(const PlaybackPlan& a, const PlaybackPlan& b) noexcept {
    if (a.count != b.count) return false;
    for (std::uint32_t i = 0; i < a.count && i < PlaybackPlan::kMaxClips; ++i) {
        if (!(a.clips[i] == b.clips[i])) return false;
    }
    return true;
}

bool PlanExchange::publish(const PlaybackPlan& plan) noexcept {
    if (plan.count > PlaybackPlan::kMaxClips) return false;
    slots_[writer_] = plan;
    // acq_rel: releases the copy above; acquires the reader's last use of the slot we get back.
    writer_ = middle_.exchange(writer_ | kFresh, std::memory_order_acq_rel) & kIndexMask;
    return true;
}

bool PlanExchange::takeOne(PlaybackPlan& out) noexcept {
    if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return false;
    reader_ = middle_.exchange(reader_, std::memory_order_acq_rel) & kIndexMask;
    out = slots_[reader_];
    return true;
}

} // namespace quorl::timeline
