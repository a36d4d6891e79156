#include "core/timeline/PlaybackPlan.h"

#include <algorithm>

#include "core/timeline/AssetStore.h"

namespace quorl::timeline {

bool sameClips(const PlaybackPlan& a, const PlaybackPlan& b) noexcept {
    if (a.count != b.count) return false;
    for (std::uint32_t i = 0; i < a.count && i < PlaybackPlan::kMaxClips; ++i) {
        if (!(a.clips[i] == b.clips[i])) return false;
    }
    return true;
}

void indexByTime(PlaybackPlan& plan) noexcept {
    const std::uint32_t count = std::min(plan.count, PlaybackPlan::kMaxClips);
    for (std::uint32_t i = 0; i < count; ++i) plan.order[i] = static_cast<std::uint16_t>(i);
    // Ties keep the plan's order, so clips of one track that start together sum as they
    // always did (and the sort needs no buffer, unlike a stable sort).
    std::sort(plan.order.begin(), plan.order.begin() + count, [&](std::uint16_t x, std::uint16_t y) {
        const PlaybackPlan::Clip& a = plan.clips[x];
        const PlaybackPlan::Clip& b = plan.clips[y];
        if (a.trackKey != b.trackKey) return a.trackKey < b.trackKey;
        return a.start != b.start ? a.start < b.start : x < y;
    });
    plan.runCount = 0;
    for (std::uint32_t p = 0; p < count; ++p) {
        const PlaybackPlan::Clip& clip = plan.clips[plan.order[p]];
        const std::uint64_t end = clip.start + clip.length;
        if (plan.runCount == 0 || plan.runs[plan.runCount - 1].trackKey != clip.trackKey) {
            plan.runs[plan.runCount++] = PlaybackPlan::Run{clip.trackKey, clip.slot, p, 0};
            plan.reach[p] = end;
        } else {
            plan.reach[p] = std::max(plan.reach[p - 1], end);
        }
        ++plan.runs[plan.runCount - 1].count;
    }
    plan.indexedCount = plan.count;
}

void resolvePlan(PlaybackPlan& plan, const AssetStore& assets, std::span<const std::uint32_t> slotKeys) noexcept {
    const std::uint32_t count = std::min(plan.count, PlaybackPlan::kMaxClips);
    for (std::uint32_t i = 0; i < count; ++i) {
        PlaybackPlan::Clip& clip = plan.clips[i];
        // Installed assets can be released while a plan exists; the renderer loads their slot.
        clip.source = AssetStore::isInstalledNumber(clip.asset) ? nullptr : assets.find(clip.asset);
        clip.slot = PlaybackPlan::kNoSlot;
        for (std::uint32_t s = 0; s < slotKeys.size(); ++s) {
            if (slotKeys[s] == clip.trackKey) {
                clip.slot = s;
                break;
            }
        }
    }
}

} // namespace quorl::timeline
