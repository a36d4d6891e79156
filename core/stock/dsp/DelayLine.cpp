#include "core/stock/dsp/DelayLine.h"

#include <algorithm>
#include <bit>
#include <cmath>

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

float DelayLine::read(double delay) const noexcept {
    const double longest = static_cast<double>(mask_ + 1) - 4.0;
    // A delay that is not a number reads as the shortest one rather than indexing anywhere.
    const double d = std::isnan(delay) ? 1.0 : std::clamp(delay, 1.0, longest);
    const auto whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(d), 1);
    const auto t = static_cast<float>(d - static_cast<double>(whole));
    const std::uint64_t p = position_;
    const float newer = samples_[(p - std::max<std::uint64_t>(whole - 1, 1)) & mask_];
    const float y0 = samples_[(p - whole) & mask_];
    const float y1 = samples_[(p - whole - 1) & mask_];
    const float y2 = samples_[(p - whole - 2) & mask_];
    const float c1 = 0.5f * (y1 - newer);
    const float c2 = std::fma(-0.5f, y2, std::fma(2.0f, y1, std::fma(-2.5f, y0, newer)));
    const float c3 = std::fma(1.5f, y0 - y1, 0.5f * (y2 - newer));
    return std::fma(std::fma(std::fma(c3, t, c2), t, c1), t, y0);
}

} // namespace quorl::stock::dsp
