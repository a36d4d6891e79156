#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/Smoother.h"
#include "core/stock/dsp/XorShift32.h"

namespace quorl::stock {

// The built-in channel vocoder. A modulator (the track or the "Voice" sidechain) is split into
// 8 to 40 band-pass bands whose levels shape the same bands of a carrier (the track, the
// "Carrier" sidechain or the device's own eight-voice synthesiser playing the track's notes);
// the modulator's own highs and noise for its unvoiced sounds are blended in, and the result is
// crossfaded with the dry track at equal power.
//
// Display feed: after every block, one float per band in band order, the band's level on a
// 60 dB scale from 0 to 1.
class Vocoder : public Device {
public:
    static constexpr std::size_t kMaxBands = 40;
    static constexpr std::size_t kVoices = 8;
    static constexpr std::size_t kMaxUnison = 4;
    static constexpr std::array<int, 7> bandCounts{8, 12, 16, 20, 24, 32, 40};

    enum Index : std::uint32_t {
        kCarrier, kModulator, kBands, kLow, kHigh, kBandwidth, kAttack, kRelease, kFormant, kSibilance, kNoise,
        kEmphasis, kWave, kUnison, kGlide, kOctave, kMix, kOutput,
    };
    enum Carrier : int { kCarrierInput = 0, kCarrierSidechain = 1, kCarrierSynth = 2 };
    enum Wave : int { kSaw = 0, kPulse = 1, kSawNoise = 2 };
    // The sidechain inputs: the voice (modulator) and the carrier.
    static constexpr std::size_t kVoiceSidechainInput = 0;
    static constexpr std::size_t kCarrierSidechainInput = 1;

    // The band-pass sections and filter states of every band, one array per quantity so that
    // the bands run side by side. Each band has two sections in series for the modulator and two
    // for each carrier channel; the modulator's share one design, the carrier's another. A
    // band-pass has b1 = 0 and b2 = -b0, so b0, a1 and a2 are kept.
    struct Sections {
        std::array<double, kMaxBands> b0{}, a1{}, a2{};
    };
    struct States {
        std::array<double, kMaxBands> s1{}, s2{};
    };
    struct Bands {
        Sections modulator, carrier;
        // The six sections' states: modulator first and second, left first and second, right
        // first and second.
        std::array<States, 6> state{};
        std::array<double, kMaxBands> envelope{};
    };

    // The built-in polyphonic synthesiser: eight voices of up to four detuned band-limited saws
    // (or pulses, the difference of two saws half a cycle apart).
    class Synth {
    public:
        struct Voice {
            bool gate = false;
            std::uint8_t note = 0;
            double frequency = 0.0;
            double target = 0.0;
            std::array<double, kMaxUnison> phase{};
            double envelope = 0.0;
            // The oscillators' phase increments and the frequency they were worked out for.
            std::array<double, kMaxUnison> increment{};
            double incrementFor = -1.0;
        };

        // [audio-thread] The settings of one block: the wave, the oscillators per voice (1..4),
        // the glide time in seconds and the octave. Works out the detune and glide factors, so
        // no frame raises a power.
        void configure(int wave, int unison, double glideSeconds, int octave) noexcept;
        // [audio-thread] A note on with a velocity above 0 takes a free, silent voice, else a
        // free one, else voice 0; velocity 0 is a note off. Notes above 127 are not notes.
        void noteOn(std::uint8_t note, std::uint8_t velocity) noexcept;
        void noteOff(std::uint8_t note) noexcept;
        void allNotesOff() noexcept;
        // [audio-thread] Writes `frames` frames of the voices' sum (without the noise of
        // Saw + Noise) into left and right. Each voice runs through all the frames in turn, its
        // sums added in voice order, as a frame-by-frame walk would add them.
        void renderVoices(float* left, float* right, std::uint32_t frames) noexcept;
        // [audio-thread] One frame: the voices, and for Saw + Noise the noise from `random`.
        void render(float& left, float& right, dsp::XorShift32& random) noexcept;
        bool addsNoise() const noexcept { return wave_ == kSawNoise; }
        // Gates, notes, frequencies, phases and envelopes back to rest.
        void reset() noexcept;

        const Voice& voice(std::size_t index) const noexcept { return voices_[index]; }

    private:
        std::array<Voice, kVoices> voices_{};
        int wave_ = kSaw;
        int unison_ = 1;
        int octave_ = 0;
        double glide_ = 0.0;      // glide time in seconds
        double glideStep_ = 0.0;  // the share of the distance to the target moved per frame
        std::array<double, kMaxUnison> detune_{1.0, 1.0, 1.0, 1.0};
        std::array<float, kMaxUnison> panLeft_{1.0f, 1.0f, 1.0f, 1.0f};
        std::array<float, kMaxUnison> panRight_{1.0f, 1.0f, 1.0f, 1.0f};
        float level_ = 0.35f;
    };

    // The random value of the noise sources, from -1 up to (but not including) 1.
    static float randomValue(dsp::XorShift32& random) noexcept {
        return static_cast<float>(static_cast<double>(random.next()) / 2147483648.0 - 1.0);
    }
    // The saw 2 phase - 1 with its jump smoothed by the polynomial step over one increment on
    // either side.
    static double saw(double phase, double increment) noexcept;

    // The gain of each band's shaped carrier: 6 at 24 bands, rising as fewer bands share the
    // spectrum, so the level stays about the same whatever the count.
    static float bandGain(int count) noexcept {
        return static_cast<float>(6.0 * std::sqrt(24.0 / std::max(count, 1)));
    }

    Vocoder();

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    bool acceptsSidechain() const noexcept override { return true; }
    std::uint32_t sidechainInputs() const noexcept override { return 2; }
    const char* sidechainInputName(std::uint32_t index) const noexcept override;
    // [audio-thread] Clears the bands' filter states and envelopes and every synthesiser voice;
    // the design, the sibilance and emphasis states, the noise followers, the random state and
    // the output smoothing stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Note events drive the synthesiser
    // at their frames; the block is vocoded in place.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    const std::vector<Preset>& presets() const override;

    // [audio-thread] Designs `count` bands between `lowest` and `highest` Hz, evenly spaced in
    // octaves, of quality `q`; the carrier's bands are moved by `formant` semitones. The filter
    // states stay; a count below 1 designs nothing.
    void design(int count, double lowest, double highest, double q, double formant) noexcept;

    // The section a band's modulator (or carrier) runs twice, as designed; the identity before
    // the first design.
    dsp::Coefficients modulatorSection(std::size_t band) const noexcept;
    dsp::Coefficients carrierSection(std::size_t band) const noexcept;
    double envelope(std::size_t band) const noexcept { return bands_.envelope[band]; }
    const Synth& synth() const noexcept { return synth_; }
    int designedBands() const noexcept { return designCount_; }
    double designedQ() const noexcept { return designQ_; }

private:
    void apply(const instrument::MidiEvent& event) noexcept;

    Bands bands_{};
    int designCount_ = 0;
    double designLowest_ = 0.0, designHighest_ = 0.0, designQ_ = 0.0, designFormant_ = 0.0;
    std::array<dsp::Biquad, 2> sibilance_{};
    std::array<dsp::Biquad, 2> emphasis_{};
    double emphasisFor_ = -1.0;
    double highFollower_ = 0.0;
    double modulatorFollower_ = 0.0;
    dsp::XorShift32 random_{0x9e3779b9u};
    Synth synth_;
    dsp::Smoother mix_{1.0, 1.0, dsp::kSmooth30ms};
    dsp::Smoother output_{1.0, 1.0, dsp::kSmooth30ms};
    std::array<float, kMaxBands> visual_{};
};

} // namespace quorl::stock
