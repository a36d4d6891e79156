/*
 * Merges the fader changes of a plan that was never taken into its successor, building the batch
 * aside so that a failed merge changes nothing.
 */
#include "core/audio/RenderPlan.h"

#include <algorithm>

namespace quorl::audio {

bool foldUnseenMixer(const RenderPlan& unseen, RenderPlan& next) noexcept {
    using realtime::RuntimeChange;
    using realtime::RuntimeCommitBatch;
    RuntimeCommitBatch merged{};
    merged.revision = next.mixer.revision;
    const std::uint32_t own = std::min(next.mixer.count, RuntimeCommitBatch::kMaxChanges);
    for (std::uint32_t i = 0; i < std::min(unseen.mixer.count, RuntimeCommitBatch::kMaxChanges); ++i) {
        const RuntimeChange& old = unseen.mixer.changes[i];
        bool replaced = false;
        for (std::uint32_t j = 0; j < own && !replaced; ++j)
            replaced = next.mixer.changes[j].target == old.target && next.mixer.changes[j].parameter == old.parameter;
        if (replaced) continue;
        if (merged.count == RuntimeCommitBatch::kMaxChanges) return false;
        // Kept older changes go in first and the successor's own follow in their order.
        merged.changes[merged.count++] = old;
    }
    for (std::uint32_t j = 0; j < own; ++j) {
        if (merged.count == RuntimeCommitBatch::kMaxChanges) return false;
        merged.changes[merged.count++] = next.mixer.changes[j];
    }
    // The successor's batch is written here for the first time, so both false returns above leave
    // it as it was.
    next.mixer = merged;
    return true;
}

} // namespace quorl::audio
