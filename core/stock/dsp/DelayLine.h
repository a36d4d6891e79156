#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorl::stock::dsp {

// One channel of delayed samples in a power-of-two ring, read at a fractional delay with a
// four-point Catmull-Rom curve. Shared by the built-in effects and the synthesiser, so each
// sizes its own lines for its longest delay (the longest readable delay is capacity - 4).
class DelayLine {
public:
    // Eight zeroed samples, write position 0.
    DelayLine();
    // `capacity` is rounded up to a power of two (at least 8).
    explicit DelayLine(std::size_t capacity);
    DelayLine(DelayLine&&) noexcept = default;
    DelayLine& operator=(DelayLine&&) noexcept = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // [audio-thread] Stores the sample at the write position and advances it.
    void push(float sample) noexcept {
        samples_[position_] = sample;
        position_ = (position_ + 1) & mask_;
    }

    // [audio-thread] The signal `delay` samples behind the write position (clamped to
    // [1, capacity - 4]); delay 1 is the newest stored sample, and a whole delay reads exactly.
    // Inline so that an owner's loop compiled for fused multiply-add hardware (see the effects'
    // target clones) fuses the curve's steps in place instead of calling the library; the
    // result is the same either way, each step being one exactly rounded fused operation.
    [[gnu::always_inline]] float read(double delay) const noexcept {
        const double longest = static_cast<double>(mask_ + 1) - 4.0;
        // A delay that is not a number reads as the shortest one rather than indexing anywhere.
        const double d = std::isnan(delay) ? 1.0 : std::clamp(delay, 1.0, longest);
        const auto whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(d), 1);
        const auto t = static_cast<float>(d - static_cast<double>(whole));
        const std::uint64_t p = position_;
        const float* s = samples_.get();
        const float newer = s[(p - std::max<std::uint64_t>(whole - 1, 1)) & mask_];
        const float y0 = s[(p - whole) & mask_];
        const float y1 = s[(p - whole - 1) & mask_];
        const float y2 = s[(p - whole - 2) & mask_];
        const float c1 = 0.5f * (y1 - newer);
        const float c2 = std::fma(-0.5f, y2, std::fma(2.0f, y1, std::fma(-2.5f, y0, newer)));
        const float c3 = std::fma(1.5f, y0 - y1, 0.5f * (y2 - newer));
        return std::fma(std::fma(std::fma(c3, t, c2), t, c1), t, y0);
    }

    // [audio-thread] Zeroes every sample; the write position stays.
    void clear() noexcept;

    // [control-thread] Replaces the ring by a zeroed one of `capacity` (a power of two, rounded
    // up otherwise) and sets the write position to 0. The one operation that allocates.
    void allocate(std::size_t capacity);

    std::size_t capacity() const noexcept { return static_cast<std::size_t>(mask_) + 1; }
    std::uint64_t position() const noexcept { return position_; }
    // [audio-thread] The sample `age` whole steps behind the write position (1 is the newest).
    float at(std::uint64_t age) const noexcept { return samples_[(position_ - age) & mask_]; }

private:
    std::unique_ptr<float[]> samples_;
    std::uint64_t mask_ = 7;
    std::uint64_t position_ = 0;
};

} // namespace quorl::stock::dsp
