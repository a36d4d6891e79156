#include "core/platform/DelayLinePool.h"

#include <cstdlib>
#include <new>

namespace quorl::platform {

namespace {
float* allocateRings() {
    // calloc: the kernel hands out zeroed pages on first touch, so unused lines cost nothing.
    void* p = std::calloc(static_cast<std::size_t>(DelayLinePool::kLines) * 2 * DelayLine::kRingFrames, sizeof(float));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<float*>(p);
}
} // namespace

DelayLinePool::DelayLinePool() : storage_(allocateRings(), &std::free), lines_(std::make_unique<DelayLine[]>(kLines)) {
    for (std::uint32_t i = 0; i < kLines; ++i) {
        float* left = storage_.get() + static_cast<std::size_t>(i) * 2 * DelayLine::kRingFrames;
        lines_[i] = DelayLine(left, left + DelayLine::kRingFrames);
    }
}

DelayLinePool::~DelayLinePool() = default;

DelayLine* DelayLinePool::claim(std::uint64_t key) noexcept {
    if (key == 0) return nullptr;
    DelayLine* free = nullptr;
    for (std::uint32_t i = 0; i < kLines; ++i) {
        DelayLine& line = lines_[i];
        if (inUse(line)) {
            if (line.key == key) {
                line.lastUsed = blockCounter_;
                return &line;
            }
        } else if (free == nullptr) {
            free = &line;
        }
    }
    if (free == nullptr) return nullptr;
    free->key = key;
    free->lastUsed = blockCounter_;
    free->reset(justStarted_ ? DelayLine::kNoRampIn : 0);
    return free;
}

DelayLine* DelayLinePool::waitingLineFor(std::uint64_t key, std::uint32_t delay) noexcept {
    if (delay > 0) return claim(key);
    for (std::uint32_t i = 0; i < kLines; ++i) {
        DelayLine& line = lines_[i];
        if (line.key != key || !inUse(line)) continue;
        if (line.currentDelay() != 0 || line.crossfading()) {
            line.lastUsed = blockCounter_;
            return &line;
        }
        line.key = 0;
        return nullptr;
    }
    return nullptr;
}

void DelayLinePool::clear() noexcept {
    for (std::uint32_t i = 0; i < kLines; ++i) lines_[i].key = 0;
}

} // namespace quorl::platform
