#pragma once

#include <cstdint>
#include <memory>

namespace quorl::stock::dsp {

// Follows the pitch of a monophonic signal at 48000 frames per second: a cumulative-mean
// normalised difference search on a copy decimated four times, octave checks, a full-rate
// parabolic refinement, then a confirmation step, a median of three and a short hold. The
// owner pushes one mono sample per frame and reads the results whenever push reports a
// detection (every 256 samples).
class PitchTracker {
public:
    PitchTracker();

    // [audio-thread] Clears the signal and the tracking; period, pitch, position and the range
    // stay.
    void reset() noexcept;
    // [audio-thread] low is clamped to 55..800 Hz; high is at least 1.5 × low and at most 2000.
    void setRange(double low, double high) noexcept;
    // [audio-thread] Adds one sample; true when this push ran a detection. Does not allocate,
    // lock or throw.
    bool push(float sample) noexcept;
    // [audio-thread] The detection that push runs every 256 samples.
    void detect() noexcept;

    double low() const noexcept { return low_; }
    double high() const noexcept { return high_; }

    // The readings of the latest detection.
    bool voiced = false;
    double period = 200.0;      // frames at 48000 per second
    double pitch = 0.0;         // fractional MIDI note, 69 = 440 Hz
    std::int64_t position = 0;  // the sample count the latest estimate or decision refers to

private:
    void unvoiced() noexcept;
    std::uint32_t localMinimumNear(std::uint32_t lag, std::uint32_t minLag, std::uint32_t end) const noexcept;

    std::unique_ptr<float[]> raw_;        // 4096
    std::unique_ptr<float[]> decimated_;  // 1024
    std::unique_ptr<double[]> difference_;  // 512 normalised values
    // Straight copies of the windows a detection reads, so its sums run without ring indexing.
    std::unique_ptr<float[]> linearDecimated_;  // 512
    std::unique_ptr<float[]> linearRaw_;        // 4096
    double s1_ = 0.0, s2_ = 0.0;
    double low_ = 70.0;
    double high_ = 1100.0;
    std::int64_t count_ = 0;
    std::int64_t lastDetection_ = 0;
    double readings_[3] = {};
    std::uint32_t misses_ = 0;
    bool candidate_ = false;
    double candidatePitch_ = 0.0;
};

} // namespace quorl::stock::dsp
