#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/Smoother.h"

namespace quorl::stock {

// The built-in stereo echo: synced note values or free milliseconds, in Stereo, Ping-Pong or
// Mono, with a feedback path through two allpass stages, a low and a high cut, saturation and a
// soft limit, tape-like wobble of the delay time, ducking under the dry sound and width.
//
// The synthesiser owns one as its delay section and sets "mix" (0), "note" (3) and
// "feedback" (6) by index, relying on "sync" defaulting to Synced: those indices and that
// default are part of the interface.
class Delay : public Device {
public:
    enum Index : std::uint32_t {
        kMix, kMode, kSync, kNote, kTime, kOffset, kFeedback, kLowCut, kHighCut, kDrive, kWow, kFlutter,
        kDiffusion, kDucking, kWidth, kParameterCount
    };
    enum Mode : int { kStereo = 0, kPingPong = 1, kMono = 2 };

    // 2^18 samples, 5.46 s: room for the longest echo time and the deepest wow.
    static constexpr std::size_t kMainCapacity = 262144;
    static constexpr std::size_t kDiffusionCapacity = 2048;
    // The longest echo time in frames (4.4987 s), and the shortest.
    static constexpr double kLongestFrames = 215936.0;
    static constexpr double kShortestFrames = 16.0;
    // What the device may sound after its input is silent: the longest echo and its repeats
    // fading, 4.75 s.
    static constexpr std::uint32_t kTailFrames = 228000;
    // Two main lines, then the left and right diffusion lines of the first and second stage.
    static constexpr std::size_t kLineCount = 6;

    // Each note value's length in quarter notes, in the order of noteNames(); "1 bar" is four
    // quarter notes and "2 bars" eight whatever the song's metre.
    static constexpr std::array<double, 18> quarters{0.0625, 1.0 / 12.0, 0.125, 1.0 / 6.0, 0.1875, 0.25,
                                                     1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1.0,
                                                     4.0 / 3.0, 1.5, 2.0, 3.0, 4.0, 8.0};

    Delay();
    ~Delay() override;

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Empties the lines and the filter states. The smoothers, the wobble phases,
    // the envelope, the designed cut-offs and the primed flag stay, so a reset device is
    // silent at once and carries on at its settings without a glide.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Processes both channels in place;
    // the events are not used.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    std::uint32_t restFrames() const noexcept override { return kTailFrames; }
    const std::vector<Preset>& presets() const override;

    // The 18 note values, "1/64" to "2 bars", built once.
    static const std::vector<std::string>& noteNames();
    // The length of note value `index` (held within 0..17) in quarter notes.
    static double noteQuarters(int index) noexcept;

    // Read-only views for measurements: line i in the order of kLineCount.
    const dsp::DelayLine& line(std::size_t index) const noexcept;

private:
    // What process reads once per block for its frames.
    struct BlockSettings {
        int mode;
        double drive;
        float driveGain;
        double wowDepth;
        double flutterDepth;
        float diffusionGain;
        float ducking;
    };

    // [audio-thread] The echo time in frames the current values ask for at `tempo` beats per
    // minute (120 when the tempo is not above 0), before the offset and the bounds.
    double echoFrames(double tempo) const noexcept;
    // [audio-thread] The frames of one block, in place.
    void renderFrames(const BlockSettings& block, float* left, float* right, std::uint32_t frames) noexcept;
    // [audio-thread] One tap through the channel's two allpass stages at gain g (> 0).
    float diffuse(float x, std::size_t channel, float g) noexcept;

    std::array<dsp::DelayLine, 2> main_;
    // [stage][channel]
    std::array<std::array<dsp::DelayLine, 2>, 2> diffusion_;
    std::array<dsp::Biquad, 2> lowCut_{};
    std::array<dsp::Biquad, 2> highCut_{};
    std::array<dsp::Smoother, 2> time_{};
    dsp::Smoother mix_{};
    dsp::Smoother feedback_{};
    dsp::Smoother width_{};
    double designedLowCut_ = -1.0;
    double designedHighCut_ = -1.0;
    double wowPhase_ = 0.0;
    double flutterPhase_ = 0.0;
    float envelope_ = 0.0f;
    bool primed_ = false;
};

} // namespace quorl::stock
