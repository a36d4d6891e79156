#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/Smoother.h"

namespace quorl::stock {

// The built-in sympathetic strings: the track's sound, summed to mono and band-limited, excites
// 4 to 12 tuned feedback-delay strings, each with a one-pole low-pass (brightness) and a
// first-order allpass (stiffness) in its loop. The strings are tuned to a chord or a scale on a
// key, or to the notes played on the track, spread across the stereo field, soft-clipped
// together and crossfaded with the dry sound.
//
// Display feed (25 floats, published at construction and after every block): the MIDI notes of
// strings 0 to 11 (-1 beyond the current number), their levels (0 beyond it), then the number
// of strings.
class Resonator : public Device {
public:
    static constexpr std::size_t kStrings = 12;
    static constexpr std::size_t kVisualSize = 25;
    static constexpr std::size_t kLineCapacity = 8192;
    // The loop gain never reaches 1, so no setting can make a string ring for ever; high notes,
    // whose low-pass compensation asks for more, are held here.
    static constexpr float kMaxLoopGain = 0.9995f;
    // A string tuned above this (stacked octaves climb past it) would fall to the loop's
    // shortest delay and ring as the same whistle as every other such string, so it stays
    // silent, not excited; it keeps its place and note in the display feed.
    static constexpr double kHighestString = 21600.0;

    enum Index : std::uint32_t {
        kTuning, kKey, kChord, kOctave, kStringCount, kDecay, kBrightness, kInharmonic, kSpread, kExcite, kMix, kOutput,
    };
    enum Tuning : int { kChordTuning = 0, kScaleTuning = 1, kMidiTuning = 2 };

    // One string: its loop line, the loop's low-pass and allpass states, and its level (a peak
    // follower of what it pushes, for the display).
    struct String {
        dsp::DelayLine line{kLineCapacity};
        float lowpass = 0.0f;
        float allpass = 0.0f;
        float level = 0.0f;
    };

    struct Chord {
        std::string_view name;
        std::uint8_t count;
        std::array<std::int8_t, 5> intervals;  // semitones above the root; `count` are used
    };

    // The key names, with the Unicode sharp and flat signs.
    static const std::array<std::string_view, 12> keyNames;
    static const std::array<Chord, 10> chordIntervals;
    static constexpr std::array<int, 7> major{0, 2, 4, 5, 7, 9, 11};
    static constexpr std::array<int, 7> naturalMinor{0, 2, 3, 5, 7, 8, 10};

    // The loop of one string: the line's read delay in frames and the loop gain.
    struct Loop {
        double delay;
        float gain;
    };
    // The loop that rings `note` down by 60 dB in `decaySeconds`, with the low-pass keeping
    // `lowpass` (0.05..0.72) of its state per frame and the allpass coefficient `allpass`
    // (0..-0.75). The delay leaves room for both filters' phase delays, so that one trip round
    // the loop lasts exactly one period; the gain makes up for the low-pass's loss at the note,
    // up to kMaxLoopGain.
    static Loop loop(double note, double decaySeconds, double lowpass, double allpass) noexcept;
    // Where string `index` of `count` sits at full spread, from -1 (left) to 1 (right): even
    // strings from the left edge inwards, odd strings from the right edge inwards.
    static double panPosition(int index, int count) noexcept;
    // What the strings' sum is scaled by before the soft clip: 0.6 / sqrt(count).
    static float softClipScale(int count) noexcept;

    Resonator();

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Silences every string and the excitation filters; the held and played
    // notes, the smoothers and the excitation design stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Reads the block's note events,
    // retunes, rings the strings in place and publishes the display feed.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [any-thread for the parameters; the played notes belong to the render thread] The MIDI
    // notes of strings 0 to count - 1 (at most 12) from the current values and the played notes;
    // entries from `count` on are left as they are.
    void tune(std::array<double, kStrings>& notes, int count) const noexcept;

    // [audio-thread] A string's line and states, as the last block left them.
    const String& string(std::size_t index) const noexcept { return strings_[index]; }

private:
    void publish(const std::array<double, kStrings>& notes, int count) noexcept;

    std::array<String, kStrings> strings_;
    std::array<std::uint8_t, 128> held_{};
    std::array<int, kStrings> played_{48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59};
    int playedCount_ = 0;
    dsp::Biquad exciteHigh1_;
    dsp::Biquad exciteHigh2_;
    dsp::Biquad exciteLow_;
    double designedExcite_ = -1.0;
    dsp::Smoother mix_{0.35, 0.35, dsp::kSmooth30ms};
    dsp::Smoother output_{1.0, 1.0, dsp::kSmooth30ms};
    std::array<float, kVisualSize> visual_{};
};

} // namespace quorl::stock
