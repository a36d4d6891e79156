#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/voices/Envelope.h"
#include "core/stock/voices/NoteRelease.h"

namespace quorl::stock {

// The additive instrument: 12 voices, each a sum of up to 48 sine partials whose ratios and
// amplitudes blend two of nine named spectra by a morph position that the voice envelope and
// one free-running LFO can move. The blend is shaped (tilt, odd/even balance, stretch,
// detune, a slow random wander of each partial's level, a comb in log frequency, a decay
// tilt), normalised to a fixed energy, so velocity changes brightness and never loudness, and
// read from a sine table. Poly, Mono and Legato with glide; a smoothed volume. Publishes a
// 49-float display frame per block: the newest voice's 48 amplitudes and the morph position.
//
// Runs at 48000 frames per second. Spectra are computed once per 32-frame sub-block from the
// block start; note events take effect at the start of the sub-block that holds them.
class Fenra : public Device {
public:
    static constexpr int kVoices = 12;
    static constexpr int kPartials = 48;
    static constexpr std::uint32_t kSubBlock = 32;
    static constexpr std::uint8_t kReseed = 32;
    static constexpr std::size_t kVisualSize = 49;
    static constexpr std::uint32_t kSeed = 606558;

    static constexpr std::array<double, kPartials> filled(double x) noexcept {
        std::array<double, kPartials> a{};
        a.fill(x);
        return a;
    }

    // One voice. The per-partial state lies in arrays of 48, one per quantity, so that the
    // partial loops run over contiguous memory.
    struct Voice {
        std::uint8_t active = 0;
        std::uint8_t held = 0;
        std::uint64_t stamp = 0;
        std::uint8_t note = 60;
        double velocity = 0.8;     // note-on velocity / 127
        double pitch = 60.0;       // sounding pitch in semitones, fractional while gliding
        double targetPitch = 60.0;
        double age = 0.0;          // seconds since the latest start or retrigger
        voices::Envelope envelope;
        std::array<double, kPartials> phases{};
        std::array<double, kPartials> previousAmplitudes{};
        std::array<double, kPartials> detuneOffsets{};  // in [-1, 1), drawn at each start
        std::array<double, kPartials> blurValues{};
        std::array<double, kPartials> blurTargets{};
        // The sine recurrence of each partial: 2 cos(2 pi step) at the phase step it was made for
        // (-1 until the first), and the sines at the partial's phase and one step on, carried from
        // one sub-block to the next while the partial sounds throughout at the same step; every
        // kReseed sub-blocks they are taken from the table again at the phase, so rounding never
        // gathers. The sub-blocks left until then.
        std::array<double, kPartials> stepKey = filled(-1.0);
        std::array<double, kPartials> twoCos{};
        std::array<double, kPartials> sineAt{}, sineNext{};
        std::array<std::uint8_t, kPartials> carried{};
        std::uint8_t reseed = 0;
        std::uint8_t stealing = 0;
        float fade = 1.0f;
        std::int32_t queuedNote = -1;
        std::uint8_t queuedVelocity = 0;

        // What the spectrum computed last for this voice, reused only while the inputs it came
        // from are unchanged, so the results are those of a fresh computation: the recipes' raw
        // values for two types at one fundamental, and per partial the shaped ratio with its
        // octave distance, tilt and comb factors for one blended ratio and one set of shaping
        // values. A voice start clears it, since its detune offsets change.
        struct Memo {
            int typeA = -1, typeB = -1;
            double fundamental = -1.0;
            std::array<double, kPartials> rA{}, aA{}, rB{}, aB{};
            double stretch = 0.0, detune = 0.0, tilt = 0.0, comb = 0.0, position = 0.0;
            bool shapedValid = false;
            std::array<double, kPartials> blended{}, shaped{}, tiltFactor{}, combFactor{};
            std::array<std::uint8_t, kPartials> partialValid{};
            // Per partial the ratio and the amplitude before the blur and the decay tilt, for one
            // morph position, odd/even balance and partial count on top of the above.
            bool weightsValid = false;
            double morph = -1.0, oddEven = 0.0;
            int count = -1;
            std::array<double, kPartials> ratio{}, weight{};
            // 440 * 2^((pitch - 69) / 12) at one pitch.
            double pitch = -1000.0, frequency = 0.0;
        };
        mutable Memo memo;

        // The fundamental in Hz at the voice's pitch.
        double frequency() const noexcept;
    };

    Fenra();
    ~Fenra() override;

    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Every voice inactive, the mono note stack empty; envelopes, the LFO, the
    // gain and the display frame keep their state.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Clears and writes both buffers,
    // applies the events, and publishes the display frame. Events the sub-blocks do not reach
    // (at or past `frames`, or all of a 0-frame block) are applied in order at the block's
    // end, so a note-off is never lost.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    // The factory presets, built once per process.
    const std::vector<Preset>& presets() const override;

    // [audio-thread] The partial set of one voice at morph position 0..1 with the current
    // parameter values: 48 frequency ratios to the fundamental and amplitudes normalised to a
    // sum of squares of 0.35^2 (all 0 when nothing is left to normalise).
    void spectrum(const Voice& voice, double morph, double* ratios, double* amplitudes) const noexcept;

    // The nine spectrum names in choice order.
    static const std::vector<std::string>& spectrumNames();

    const Voice& voice(int index) const noexcept { return voices_[static_cast<std::size_t>(index)]; }

private:
    // [audio-thread] Called only from process.
    void noteOn(std::uint8_t note, std::uint8_t velocity) noexcept;
    void apply(const instrument::MidiEvent& event) noexcept;
    void start(Voice& voice, std::uint8_t note, std::uint8_t velocity) noexcept;
    std::uint32_t draw() noexcept;
    // Renders one voice over a sub-block of n frames into the buffers (added).
    void renderVoice(Voice& voice, float* left, float* right, std::uint32_t n, const voices::Envelope::Rates& rates,
                     double sustain) noexcept;

    std::unique_ptr<Voice[]> voices_;
    std::uint64_t stamps_ = 0;
    voices::MonoStack mono_;
    double lfoPhase_ = 0.0;
    std::uint32_t random_ = kSeed;
    double gain_ = 0.5011872336272722;
    double gainTarget_ = 0.5011872336272722;
    static constexpr double kGainCoefficient = 0.9993057966262922;  // exp(-1/1440): 30 ms
    std::array<float, kVisualSize> visual_{};
    // One sine cycle in 4096 entries, each with its difference to the next (modulo 4096), so
    // that interpolating reads one pair.
    struct SinePoint {
        float value;
        float delta;
    };
    std::array<SinePoint, 4096> sine_{};
    // The new amplitudes of the sub-block being rendered.
    std::array<double, kPartials> ratios_{};
    std::array<double, kPartials> amplitudes_{};
};

} // namespace quorl::stock
