#pragma once

#include <array>
#include <cstdint>

namespace quorl::stock::mavil {

// A 47-tap halfband low-pass (Kaiser window, beta 8, unit gain at 0 Hz) that halves the rate:
// two input samples in, one out. The line holds every sample twice, so the 47 products read
// one straight run and the loop vectorises.
class Halfband {
public:
    static constexpr std::uint32_t kTaps = 47;

    // [control-thread] Builds the coefficients and clears the line.
    Halfband() noexcept;

    // [audio-thread] One output sample from two inputs, the earlier first.
    float process(float first, float second) noexcept {
        // Through plain pointers: the sum is the same, in the same order, and a checked build
        // does not pay for a subscript check on every one of the 47 products.
        float* line = line_.data();
        const std::uint32_t at = position_;
        line[at] = first;
        line[at + kTaps] = first;
        const std::uint32_t next = at + 1 == kTaps ? 0 : at + 1;
        line[next] = second;
        line[next + kTaps] = second;
        position_ = (at + 2) % kTaps;
        const float* x = line + position_;
        const float* taps = taps_.data();
        float sum = 0.0f;
        for (std::uint32_t j = 0; j < kTaps; ++j) sum += taps[j] * x[j];
        return sum;
    }
    // [audio-thread] Halves `inputs` samples (an even count) of `in` into `out`; out may be in.
    void decimate(const float* in, float* out, std::uint32_t inputs) noexcept {
        for (std::uint32_t i = 0; i + 1 < inputs; i += 2) out[i / 2] = process(in[i], in[i + 1]);
    }
    // [audio-thread]
    void clear() noexcept {
        line_.fill(0.0f);
        position_ = 0;
    }

    const std::array<float, kTaps>& taps() const noexcept { return taps_; }

private:
    std::array<float, kTaps> taps_{};
    std::array<float, 2 * kTaps> line_{};
    std::uint32_t position_ = 0;
};

} // namespace quorl::stock::mavil
