#pragma once

#include "core/pitch/analysis/PitchAnalysis.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace quorl::pitch {

// Recently used pitch analyses, keyed by the address of the decoded audio they belong to,
// most recent first, at most `capacity` entries. The key must name one asset for as long
// as its entry may be found: the owner keeps the asset alive while it is cached.
//
// [any-thread] Every method may be called from any thread at once: the list is touched
// only under the cache's own mutex, and `compute` runs outside it, so two threads may
// compute one key and the first to store it wins.
class AnalysisCache {
public:
    explicit AnalysisCache(std::size_t capacity = 12);

    // The cached analysis of `key` (now the most recent), or else `compute()`'s result,
    // stored as the most recent; the least recent entries beyond the capacity are dropped.
    std::shared_ptr<const PitchAnalysis> get(const void* key, const std::function<PitchAnalysis()>& compute);

    // The cached analysis of `key` (now the most recent), or null; never computes.
    std::shared_ptr<const PitchAnalysis> find(const void* key);

    std::size_t capacity() const noexcept { return capacity_; }

private:
    using Entry = std::pair<const void*, std::shared_ptr<const PitchAnalysis>>;

    // Moves the entry of `key` to the front and returns its analysis, or null. Called
    // with the mutex held.
    std::shared_ptr<const PitchAnalysis> touch(const void* key);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> entries_;
};

} // namespace quorl::pitch
