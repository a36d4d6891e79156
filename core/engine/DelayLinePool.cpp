/*
 * Hands out delay lines by key from storage allocated once, so the audio thread does no allocation
 * here. A claimed line sits in a hash bucket for lookup and in a list ordered by last use; a free
 * one waits on a stack of indices. Each block must begin with advanceBlock, since claims stamp
 * lines with its counter and that stamp decides when a line goes back to the stack.
 */
#include "core/engine/DelayLinePool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace quorl::engine {

namespace {
float* allocateRings() {
    // calloc: the kernel hands out zeroed pages on first touch, so unused lines cost nothing.
    void* p = std::calloc(static_cast<std::size_t>(DelayLinePool::kLines) * 2 * DelayLine::kRingFrames, sizeof(float));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<float*>(p);
}
} // namespace

DelayLinePool::DelayLinePool()
    : storage_(allocateRings(), &std::free),
      lines_(std::make_unique<DelayLine[]>(kLines)),
      buckets_(std::make_unique<std::uint32_t[]>(kBuckets)),
      free_(std::make_unique<std::uint32_t[]>(kLines)) {
    for (std::uint32_t i = 0; i < kLines; ++i) {
        float* left = storage_.get() + static_cast<std::size_t>(i) * 2 * DelayLine::kRingFrames;
        lines_[i] = DelayLine(left, left + DelayLine::kRingFrames);
    }
    clear();
}

DelayLinePool::~DelayLinePool() = default;

std::uint32_t DelayLinePool::find(std::uint64_t key) const noexcept {
    for (std::uint32_t i = buckets_[bucketOf(key)]; i != kNone; i = lines_[i].nextInBucket) {
        if (lines_[i].key == key) return i;
    }
    return kNone;
}

void DelayLinePool::unlink(std::uint32_t i) noexcept {
    DelayLine& line = lines_[i];
    if (line.newer != kNone) lines_[line.newer].older = line.older;
    if (line.older != kNone) lines_[line.older].newer = line.newer;
    if (newest_ == i) newest_ = line.older;
    if (oldest_ == i) oldest_ = line.newer;
    line.newer = line.older = kNone;
}

void DelayLinePool::touch(std::uint32_t i) noexcept {
    lines_[i].lastUsed = blockCounter_;
    if (newest_ == i) return;
    // A freshly claimed line is not in the list yet; its links are kNone, so unlink changes
    // nothing.
    unlink(i);
    DelayLine& line = lines_[i];
    line.older = newest_;
    if (newest_ != kNone) lines_[newest_].newer = i;
    newest_ = i;
    if (oldest_ == kNone) oldest_ = i;
}

void DelayLinePool::release(std::uint32_t i) noexcept {
    DelayLine& line = lines_[i];
    // The bucket comes from the key, so this walk must happen before the key is zeroed.
    std::uint32_t* link = &buckets_[bucketOf(line.key)];
    while (*link != kNone && *link != i) link = &lines_[*link].nextInBucket;
    if (*link == i) *link = line.nextInBucket;
    line.nextInBucket = kNone;
    unlink(i);
    line.key = 0;
    free_[freeCount_++] = i;
}

void DelayLinePool::advanceBlock() noexcept {
    // The list is ordered by last use, so the first line still in use ends the sweep. A line last
    // used in block 7 survives the start of block 8 and is freed at block 9.
    ++blockCounter_;
    while (oldest_ != kNone && !inUse(lines_[oldest_])) release(oldest_);
}

DelayLine* DelayLinePool::claim(std::uint64_t key) noexcept {
    if (key == 0) return nullptr;
    if (const std::uint32_t i = find(key); i != kNone) {
        touch(i);
        return &lines_[i];
    }
    if (freeCount_ == 0) return nullptr;
    const std::uint32_t i = free_[--freeCount_];
    DelayLine& line = lines_[i];
    line.key = key;
    const std::uint32_t bucket = bucketOf(key);
    line.nextInBucket = buckets_[bucket];
    buckets_[bucket] = i;
    touch(i);
    // Reset zeroes the rings, so the previous key's sound cannot leak into this path.
    line.reset(justStarted_ ? DelayLine::kNoRampIn : 0);
    return &line;
}

DelayLine* DelayLinePool::lineWaitingFor(std::uint64_t key, std::uint32_t delay) noexcept {
    if (delay > 0) return claim(key);
    if (key == 0) return nullptr;
    const std::uint32_t i = find(key);
    if (i == kNone) return nullptr;
    DelayLine& line = lines_[i];
    // Releasing earlier would cut off the delayed sound before its fade to zero delay had
    // finished.
    if (line.currentDelay() != 0 || line.crossfading()) {
        touch(i);
        return &line;
    }
    release(i);
    return nullptr;
}

// Ring contents stay as they are, because claim resets a line before handing it out.
void DelayLinePool::clear() noexcept {
    std::fill_n(buckets_.get(), kBuckets, kNone);
    for (std::uint32_t i = 0; i < kLines; ++i) {
        DelayLine& line = lines_[i];
        line.key = 0;
        line.nextInBucket = line.newer = line.older = kNone;
        free_[i] = kLines - 1 - i;  // the first line is claimed first, as before
    }
    freeCount_ = kLines;
    newest_ = oldest_ = kNone;
}

} // namespace quorl::engine
