#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/Smoother.h"

namespace quorl::stock {

// The built-in stereo reverb: the mono sum through a pre-delay and four allpass stages into an
// eight-line feedback delay network mixed by a Hadamard matrix, with a two-band decay, damping
// inside the loops and gently modulated line lengths; twelve early reflections tapped from a
// line of their own; freeze, width, output cuts and ducking.
//
// The synthesiser owns one as its reverb section and sets "mix" (0, percent), "size" (2,
// percent) and "decay" (3, seconds) by index: those indices and units are part of the
// interface.
class Reverb : public Device {
public:
    enum Index : std::uint32_t {
        kMix, kPreDelay, kSize, kDecay, kDiffusion, kDamping, kBass, kCrossover, kEarly, kEarlySize, kModRate,
        kModDepth, kWidth, kLowCut, kHighCut, kDucking, kFreeze, kParameterCount
    };

    static constexpr std::size_t kLateLines = 8;
    static constexpr std::size_t kStages = 4;
    static constexpr std::size_t kEarlyTaps = 12;
    // Lengths, gains and diffusion delays follow the size smoother on this grid of frames.
    static constexpr std::uint32_t kGrid = 32;

    // Where the early reflections sit (ms at "earlysize" 50) and how loud each is.
    static constexpr std::array<double, kEarlyTaps> earlyMs{7.1,  11.3, 16.9, 21.7, 27.5, 31.9,
                                                            38.3, 44.1, 51.7, 58.3, 66.1, 74.9};
    static constexpr std::array<float, kEarlyTaps> earlyGain{0.86f, 0.79f, 0.72f, 0.66f, 0.60f, 0.55f,
                                                             0.50f, 0.45f, 0.41f, 0.37f, 0.33f, 0.30f};
    // The late lines' and the diffusion stages' lengths in ms at a size scale of 1.
    static constexpr std::array<double, kLateLines> lateMs{29.7, 37.1, 41.1, 43.7, 53.3, 61.9, 70.1, 79.3};
    static constexpr std::array<double, kStages> stageMs{4.77, 3.59, 12.73, 9.3};

    // How long after its input falls silent the reverb may still be silent before its tail
    // starts: the longest pre-delay (250 ms) and the latest early reflection (74.9 ms at 1.6
    // times, 5753 frames) come on top of the usual rest, so that a chain does not rest before
    // a pre-delayed hit is heard.
    static constexpr std::uint32_t kTailFrames = Device::kRestFrames + 12000 + 5753;

    // One diffusion stage: its line and its delay in frames.
    struct Allpass {
        dsp::DelayLine line{8192};
        double delay = 100.0;
    };

    // A one-pole low-pass inside a loop.
    struct OnePole {
        float coefficient = 0.0f;
        float state = 0.0f;
    };

    Reverb();
    ~Reverb() override;

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Empties every line and filter state. Write positions, smoothers, phases,
    // lengths, gains, the envelope, the freeze amount, the primed flag and the designed cut-offs
    // stay, so a reset reverb is silent at once and carries on at its settings.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Processes both channels in place;
    // the events are not used.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    std::uint32_t restFrames() const noexcept override { return kTailFrames; }
    const std::vector<Preset>& presets() const override;

    // Read-only views for measurements.
    double lateLength(std::size_t k) const noexcept { return lengths_[k % kLateLines]; }
    float decayGain(std::size_t k) const noexcept { return decayGains_[k % kLateLines]; }
    float bassGain(std::size_t k) const noexcept { return bassGains_[k % kLateLines]; }
    double stageDelay(std::size_t k) const noexcept { return stages_[k % kStages].delay; }
    // The pre-delay line, the four stages' lines, the early line, then the eight late lines.
    static constexpr std::size_t kLineCount = 2 + kStages + kLateLines;
    const dsp::DelayLine& line(std::size_t index) const noexcept;

private:
    // What process reads once per block for its frames.
    struct BlockSettings;

    // [audio-thread] Sets the smoother targets, primes the smoothers once and redesigns the
    // output cuts whose frequencies changed.
    void updateParameters() noexcept;
    // [audio-thread] The frames of one block, in place, on the 32-frame grid.
    void renderFrames(const BlockSettings& block, float* left, float* right, std::uint32_t frames) noexcept;

    dsp::DelayLine preDelay_{32768};
    std::array<Allpass, kStages> stages_;
    dsp::DelayLine early_{16384};
    std::array<dsp::DelayLine, kLateLines> late_;
    std::array<double, kLateLines> lengths_{};
    std::array<double, kLateLines> phases_{};
    std::array<float, kLateLines> decayGains_{};
    std::array<float, kLateLines> bassGains_{};
    std::array<OnePole, kLateLines> damping_{};
    std::array<OnePole, kLateLines> crossover_{};
    dsp::Biquad lowCutLeft_{}, lowCutRight_{}, highCutLeft_{}, highCutRight_{};
    dsp::Smoother mix_{}, width_{}, earlyLevel_{};
    dsp::Smoother size_{};
    dsp::Smoother preDelayFrames_{};
    float envelope_ = 0.0f;
    float freeze_ = 0.0f;
    bool primed_ = false;
    double designedLowCut_ = -1.0;
    double designedHighCut_ = -1.0;
};

} // namespace quorl::stock
