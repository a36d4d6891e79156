#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/Smoother.h"
#include "core/stock/dsp/XorShift32.h"

namespace quorl::stock {

// The built-in granular effect: it records the last four seconds of its input and plays up to
// 96 overlapping grains from them, each from a scattered point in the past at its own pitch,
// direction and stereo position, under a raised-cosine window. The cloud is level-normalised
// by the expected overlap, darkened by a low-pass, optionally fed back into the memory through
// a tanh, and crossfaded with the dry input. Freezing stops the recording.
//
// Display feed: 289 floats per block. For each slot k of 0..95, at 3k..3k+2: how far back the
// grain reads (0..1 of 2.5 s), its progress (0..1) and its pan (right gain - left gain); an
// inactive slot shows -1, 0, 0. Value 288 is 1 while frozen, else 0.
class Cloud : public Device {
public:
    static constexpr std::uint32_t kMemoryFrames = 192000;  // 4 s
    static constexpr std::size_t kGrains = 96;
    static constexpr std::size_t kVisualSize = 3 * kGrains + 1;
    static constexpr std::uint32_t kRestFrames = 204000;  // the memory and the longest grain

    // One slot of the grain pool.
    struct Grain {
        std::uint8_t active = 0;
        double position = 0.0;    // read position, unwrapped: it may leave 0..kMemoryFrames
        double step = 0.0;        // frames per output frame; negative when reversed
        std::uint32_t age = 0;    // frames played
        std::uint32_t length = 0; // frames in all
        float leftGain = 0.0f, rightGain = 0.0f;
        float shape = 0.0f;       // the "shape" setting at the start, as a fraction
        float fadeScale = 0.0f;   // 1 / the fade fraction of each end, 0.5 - 0.45 shape
    };

    Cloud();
    ~Cloud() override;

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return kRestFrames; }
    // [audio-thread] Silences the memory, the grains, the feedback and the tone filters. The
    // write position, the schedule, the random sequence, the smoothers and the designed tone
    // stay, so a reset does not replay the same cloud.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Events are ignored.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [audio-thread] Starts one grain in the first free slot from the current values; nothing
    // when all 96 play. A grain never crosses the write head (frozen: the seam between the
    // newest and the oldest frame): its length is capped so that its start can lie both far
    // enough behind the head for its whole flight and within the memory.
    void spawn() noexcept;

    // [audio-thread] The pool and the write position, as the display feed is made from them.
    std::span<const Grain, kGrains> grains() const noexcept { return grains_; }
    std::uint32_t writePosition() const noexcept { return write_; }

    // The uniform value from 0 up to 1 that a generator state stands for, in 32-bit float: the
    // largest state rounds to 2^32 and stands for exactly 1, which a lookup must allow for.
    static float uniformOf(std::uint32_t state) noexcept;

private:
    // Advances the generator and maps its state with uniformOf.
    float uniform() noexcept { return uniformOf(random_.next()); }

    // The last four seconds, left and right of each frame side by side, so that a grain's
    // four-point read of both channels touches one run of memory.
    std::unique_ptr<float[]> memory_;
    std::uint32_t write_ = 0;
    std::array<Grain, kGrains> grains_{};
    // One bit per slot, set while its grain plays: the per-frame sum visits only those.
    static constexpr std::array<std::uint64_t, 2> kNoGrains{0, 0};
    std::array<std::uint64_t, 2> active_ = kNoGrains;
    static_assert(kGrains <= 128);
    double countdown_ = 0.0;
    dsp::XorShift32 random_{0xc10d5eedu};
    std::array<dsp::Biquad, 2> tone_{};
    double designedTone_ = -1.0;
    std::array<float, 2> previousWet_{};
    dsp::Smoother mix_{0.5, 0.5, dsp::kSmooth30ms};
    dsp::Smoother output_{1.0, 1.0, dsp::kSmooth30ms};
    dsp::Smoother normalisation_{0.3, 0.3, 0.9998958387584922};  // 0.2 s
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
