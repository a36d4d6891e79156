/*
 * Keeps a queue of stamped values rising from head_ to tail_, so the front is the window's
 * minimum; push() drops undercut or equalled values from the back and aged ones from the front.
 */
#include "core/stock/dsp/SlidingMinimum.h"

namespace quorl::stock::dsp {
namespace {

// A power of two lets a mask replace the remainder: 7 gives 8 slots.
std::uint32_t powerOfTwoAtLeast(std::uint32_t n) {
    std::uint32_t capacity = 1;
    while (capacity < n) capacity <<= 1;
    return capacity;
}

} // namespace

SlidingMinimum::SlidingMinimum(std::uint32_t window)
    : window_(window == 0 ? 1 : window),
      mask_(powerOfTwoAtLeast(window_ + 2) - 1),
      values_(new float[mask_ + 1]()),
      stamps_(new std::uint64_t[mask_ + 1]()) {}

float SlidingMinimum::push(float value) noexcept {
    while (tail_ > head_ && values_[(tail_ - 1) & mask_] >= value) --tail_;
    values_[tail_ & mask_] = value;
    stamps_[tail_ & mask_] = time_;
    ++tail_;
    while (time_ - stamps_[head_ & mask_] >= window_) ++head_;
    const float minimum = values_[head_ & mask_];
    ++time_;
    return minimum;
}

void SlidingMinimum::reset() noexcept {
    head_ = 0;
    tail_ = 0;
    time_ = 0;
}

} // namespace quorl::stock::dsp
