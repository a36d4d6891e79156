#pragma once

#include <array>
#include <cstdint>

namespace quorl::stock::dsp {

// Estimates the peak of a signal between its samples by interpolating seven points between
// each pair (eight times oversampling) with windowed-sinc phases of 64 taps.
class TruePeak {
public:
    static constexpr std::uint32_t kTaps = 64;
    static constexpr std::uint32_t kPhases = 7;
    // The sample whose neighbourhood push() reports lies this many frames back.
    static constexpr std::uint32_t kDelayFrames = 32;

    // Builds the taps (Kaiser window, beta 9), each phase normalised to unity gain at 0 Hz.
    TruePeak();

    // [audio-thread] Adds one sample and returns the largest magnitude found between the
    // sample 32 frames back and the one after it. Does not allocate, lock or throw.
    float push(float sample) noexcept;
    // [audio-thread] push() for each of `count` samples in turn, writing what each returns to
    // `peaks`; the same results, with several frames' filters run side by side.
    void process(const float* samples, float* peaks, std::uint32_t count) noexcept;
    // [audio-thread] Forgets the history.
    void reset() noexcept;

    // Tap `tap` of interpolation phase `phase` (0..6 for the points 1/8..7/8 of the way).
    float tap(std::uint32_t phase, std::uint32_t tap) const noexcept { return taps_[tap][phase]; }

private:
    // Stored tap-major with the seven phases padded to eight, so one pass over the window
    // runs all phases side by side in vector lanes.
    std::array<std::array<float, 8>, kTaps> taps_{};
    // The last 64 samples, kept twice so the newest 64 are always contiguous.
    std::array<float, 2 * kTaps> history_{};
    std::uint32_t position_ = 0;
};

} // namespace quorl::stock::dsp
