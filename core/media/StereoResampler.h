#pragma once

#include <cstdint>

struct SwrContext;

namespace quorl::media {

// Band-limited conversion of two planar float channels from one sample rate to another,
// on libswresample (its soxr engine when the library has it). Keeps its filter history
// between calls, so a stream fed in pieces comes out as if converted whole; `drain` takes
// out the tail that the history still holds. One owner thread; no locks.
class StereoResampler {
public:
    StereoResampler() = default;
    ~StereoResampler();
    StereoResampler(const StereoResampler&) = delete;
    StereoResampler& operator=(const StereoResampler&) = delete;

    // Sets up the conversion from `inputRate` to `outputRate` (whole numbers within
    // 1 to 768000 Hz) with a stop band `precisionBits` deep (20 is high quality, 28 the
    // most the soxr engine offers). Returns 0, or a negative FFmpeg error code.
    int open(double inputRate, double outputRate, int precisionBits);
    bool isOpen() const noexcept { return context_ != nullptr; }

    // The most frames one call can give back for `inputFrames` more input frames.
    std::int64_t outputRoom(std::int64_t inputFrames) const;

    // Converts `frames` input frames (none with null inputs: drains the history) into at
    // most `capacity` frames of `outLeft` and `outRight`. Returns the frames produced, or a
    // negative FFmpeg error code. Output that does not fit stays inside for the next call.
    int convert(const float* left, const float* right, int frames, float* outLeft, float* outRight, int capacity);

    // Takes out what the history still holds into at most `capacity` frames; 0 when empty.
    int drain(float* outLeft, float* outRight, int capacity) {
        return convert(nullptr, nullptr, 0, outLeft, outRight, capacity);
    }

private:
    SwrContext* context_ = nullptr;
};

} // namespace quorl::media
