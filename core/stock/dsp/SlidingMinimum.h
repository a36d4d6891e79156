#pragma once

#include <cstdint>
#include <memory>

namespace quorl::stock::dsp {

// The minimum of the values pushed in the last `window` frames, in constant time per push:
// a monotonic queue in two rings sized to a power of two at construction.
class SlidingMinimum {
public:
    explicit SlidingMinimum(std::uint32_t window);

    // [audio-thread] Adds this frame's value and returns the minimum of the window ending with
    // it. Does not allocate, lock or throw.
    float push(float value) noexcept;
    // [audio-thread] Empties the window.
    void reset() noexcept;

    std::uint32_t capacity() const noexcept { return mask_ + 1; }

private:
    std::uint32_t window_;
    std::uint32_t mask_;
    std::unique_ptr<float[]> values_;
    std::unique_ptr<std::uint64_t[]> stamps_;
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
    std::uint64_t time_ = 0;
};

} // namespace quorl::stock::dsp
