#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/Oversampler2.h"
#include "core/stock/dsp/Smoother.h"
#include "core/stock/dsp/XorShift32.h"

namespace quorl::stock {

// The built-in tape machine: drive into a saturating curve between record pre-emphasis and
// playback de-emphasis (the curve alone runs at twice the rate), the head bump with its dip, the
// high-frequency loss of the tape speed, wow and flutter on a modulated delay, hiss that falls
// silent with the music, and the wandering level of old tape.
//
// The wet path is 288 frames late (the modulation line's centre read of 266 plus the 23 frames of
// the oversampler's two filters), and the dry signal is delayed by the same 288 frames, so the
// mix never combs. Display feed: four floats per block, input and output peak in dB, the speed
// choice and the wow phase (0..1).
class Tape : public Device {
public:
    static constexpr std::uint32_t kLatencyFrames = 288;
    static constexpr std::size_t kVisualSize = 4;
    // Bump centre and loss corner per speed (7.5, 15, 30 ips); the dip sits at 2.2 x the bump.
    static constexpr std::array<double, 3> kBumpHz{48.0, 70.0, 105.0};
    static constexpr std::array<double, 3> kLossHz{11500.0, 17000.0, 21000.0};

    Tape();
    ~Tape() override;

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return kLatencyFrames; }
    // [audio-thread] Clears the oversamplers, filter states and lines, opens the hiss gate and
    // ends the signal hold. Smoothers, modulation phases, the noise state, meters and the
    // designed filter values carry on, so a reset does not restart the wobble or the noise.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Events are ignored.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [audio-thread] Designs all ten filters for a speed choice (clamped to 0..2) and bias, bump
    // and age as fractions (the parameters / 100), and remembers them.
    void design(int speed, double bias, double bump, double age) noexcept;

    // The five sections of one channel in signal order: pre-emphasis, de-emphasis, head bump,
    // dip, loss. Both channels share coefficients.
    enum Section : std::size_t { kPreEmphasis, kDeEmphasis, kBump, kDip, kLoss, kSections };
    const dsp::Coefficients& coefficients(Section section) const noexcept {
        return filters_[0][section].coefficients;
    }
    // The output gain's glide: its target is set at each block start.
    const dsp::Smoother& outputGain() const noexcept { return output_; }

private:
    std::array<dsp::Oversampler2, 2> oversampler_;
    std::array<std::array<dsp::Biquad, kSections>, 2> filters_;
    std::array<dsp::DelayLine, 2> modulation_{dsp::DelayLine(4096), dsp::DelayLine(4096)};
    std::array<dsp::DelayLine, 2> dry_{dsp::DelayLine(4096), dsp::DelayLine(4096)};

    int designedSpeed_ = -1;
    double designedBias_ = -1e9, designedBump_ = -1e9, designedAge_ = -1e9;

    dsp::Smoother drive_{1.9952623149688795, 1.9952623149688795, dsp::kSmooth30ms};
    dsp::Smoother output_{1.0, 1.0, dsp::kSmooth30ms};
    dsp::Smoother mix_{1.0, 1.0, dsp::kSmooth30ms};
    dsp::Smoother width_{1.0, 1.0, dsp::kSmooth30ms};

    double wowPhase_ = 0.0, flutterPhase1_ = 0.0, flutterPhase2_ = 0.0;  // cycles, 0..1
    double wowTarget_ = 0.0, wowFollower_ = 0.0;
    double wander_ = 0.0;
    dsp::XorShift32 noise_{0x5eed1234u};

    std::array<float, 2> fastNoise_{}, slowNoise_{};
    float hissGate_ = 1.0f;
    std::uint32_t holdFrames_ = 0;

    float inputPeak_ = 0.0f, outputPeak_ = 0.0f;
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
