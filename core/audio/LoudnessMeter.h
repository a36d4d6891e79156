#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorl::audio {

// Integrated loudness (LUFS) and true peak (dBTP) of one stereo signal at 48000 frames per
// second, measured from construction on: K-weighting, 400 ms gating blocks over 100 ms
// sub-blocks with the absolute (-70 LUFS) and relative (-10 LU) gates, and a 4x
// oversampled peak. A meter measures one pass; there is no reset.
//
// [export-thread] Never used on the audio thread: `add` may allocate.
class LoudnessMeter {
public:
    static constexpr std::uint32_t kSubBlockFrames = 4800;
    static constexpr std::uint32_t kTaps = 12;
    static constexpr std::uint32_t kPhases = 4;

    LoudnessMeter();

    // Feeds `frames` frames; 0 does nothing.
    void add(const float* left, const float* right, std::uint32_t frames);
    // The gated integrated loudness, or -infinity below four whole sub-blocks or when the
    // gates keep nothing.
    double integratedLufs() const;
    // 20 log10 of the larger of the sample peak and the interpolated peak, or -infinity.
    double truePeakDb() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0;
        double z2 = 0.0;
        double run(double x) noexcept {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Channel {
        Biquad shelf;
        Biquad highPass;
        std::array<double, kTaps> history{};
    };

    void feed(Channel& channel, double x) noexcept;

    std::array<Channel, 2> channels_;
    std::array<std::array<double, kTaps>, kPhases> kernel_{};
    std::uint32_t writeIndex_ = 0;
    double sum_ = 0.0;
    std::uint32_t count_ = 0;
    std::vector<double> subBlocks_;
    float samplePeak_ = 0.0f;
    double interpolatedPeak_ = 0.0;
};

} // namespace quorl::audio
