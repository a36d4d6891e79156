/*
 * Allocates and zeroes the ring of a delay line. Its size is a power of two, so a position wraps
 * with a bitwise and: a request for 1000 gives 1024 samples and the mask 1023.
 */
#include "core/stock/dsp/DelayLine.h"

#include <algorithm>
#include <bit>

namespace quorl::stock::dsp {

namespace {

std::size_t ringCapacity(std::size_t wanted) noexcept {
    return std::bit_ceil(std::max<std::size_t>(wanted, 8));
}

} // namespace

DelayLine::DelayLine() : DelayLine(8) {}

DelayLine::DelayLine(std::size_t capacity) { allocate(capacity); }

void DelayLine::allocate(std::size_t capacity) {
    const std::size_t size = ringCapacity(capacity);
    samples_ = std::make_unique<float[]>(size);  // value-initialised: zeroed
    mask_ = size - 1;
    position_ = 0;
}

void DelayLine::clear() noexcept { std::fill_n(samples_.get(), capacity(), 0.0f); }

} // namespace quorl::stock::dsp
