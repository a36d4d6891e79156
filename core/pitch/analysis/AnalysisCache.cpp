/*
 * Keeps a list in order of use: touch() moves a hit to the front, so the entry at the back is the
 * one to drop. The shared pointers let callers go on using an analysis after its entry is dropped.
 */
#include "core/pitch/analysis/AnalysisCache.h"

namespace quorl::pitch {

AnalysisCache::AnalysisCache(std::size_t capacity) : capacity_(capacity) {}

std::shared_ptr<const PitchAnalysis> AnalysisCache::touch(const void* key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key && it->second) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().second;
        }
    }
    return nullptr;
}

std::shared_ptr<const PitchAnalysis> AnalysisCache::get(const void* key, const std::function<PitchAnalysis()>& compute) {
    {
        std::lock_guard lock(mutex_);
        if (auto hit = touch(key)) return hit;
    }
    auto computed = std::make_shared<const PitchAnalysis>(compute());
    std::lock_guard lock(mutex_);
    if (auto stored = touch(key)) return stored;  // another thread got there first
    // With a capacity of 0 the new entry is dropped at once, and the caller still gets the result
    // through `computed`.
    entries_.emplace_front(key, computed);
    while (entries_.size() > capacity_) entries_.pop_back();
    return computed;
}

std::shared_ptr<const PitchAnalysis> AnalysisCache::find(const void* key) {
    std::lock_guard lock(mutex_);
    return touch(key);
}

} // namespace quorl::pitch
