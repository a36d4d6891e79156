#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/voices/Envelope.h"
#include "core/stock/voices/NoteRelease.h"

namespace quorl::stock {

// The folding instrument: per voice a modulator (sine, triangle or sawtooth) phase- and
// amplitude-modulates a principal oscillator (sine to triangle); the result drives a sine wave
// folder, anti-aliased by its first antiderivative, whose depth the envelope and a smooth
// random source move; a low-pass gate (a slow, light-dependent control level driving a
// two-pole low-pass and/or an amplifier) shapes it and can be pinged by a 3 ms strike at each
// note. 12 voices at fixed stereo positions with a settable polyphony, Poly, Mono and Legato
// with glide, an output DC blocker and a smoothed volume. Publishes the last 512 mono output
// samples, oldest first, after every block.
//
// Runs at 48000 frames per second in double precision (a moving gate's filter tangent and gain
// in single), each voice in runs of frames between events, so note events take effect at their
// exact frames.
class Tovin : public Device {
public:
    static constexpr int kVoices = 12;
    static constexpr std::size_t kScope = 512;
    static constexpr int kStrikeFrames = 144;
    // The shared random source's fixed start: any non-zero value renders the same from
    // construction; this one is the 32-bit golden-ratio constant.
    static constexpr std::uint32_t kSeed = 0x9E3779B1u;

    struct Voice {
        std::uint8_t active = 0;
        std::uint8_t held = 0;
        std::uint64_t stamp = 0;
        std::uint8_t note = 60;
        double velocityGain = 1.0;
        double pitch = 60.0;
        double targetPitch = 60.0;
        double principalPhase = 0.0;   // free-running across notes
        double modulatorPhase = 0.0;
        double previousFold = 0.0;     // the folder's argument of the previous frame
        voices::Envelope envelope;
        double gate = 0.0;             // the low-pass gate's control level, 0..1
        std::int32_t strike = 0;       // frames of ping left
        double s1 = 0.0, s2 = 0.0;     // the state-variable filter's integrators
        double randomValue = 0.0, randomTarget = 0.0, randomPhase = 0.0;
        double pan = 0.0;
        std::uint8_t stealing = 0;
        float fade = 1.0f;
        std::int32_t queuedNote = -1;
        std::uint8_t queuedVelocity = 0;
        // The cosine of previousFold, kept so that each frame takes one cosine.
        double previousCosine = 1.0;
        // What the last frames derived from a pitch and from a gate level, reused while the
        // same value comes again (a held note, a settled gate), so exactly what a fresh
        // computation gives: the frequency and the two phase steps at the played pitch; the
        // filter's tangent and the amplifier's gain at the gate level (each made on first use,
        // -1 until then); the fall coefficient at the level it fell from. A key of
        // not-a-number matches nothing; the pitch's key is cleared when the block's ratio
        // moves, the gate's when the block's gate settings move.
        static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
        double pitchKey = kNone, frequency = 0.0, modulatorStep = 0.0, principalStep = 0.0;
        double gateKey = kNone, gateTangent = -1.0, gateGain = -1.0;
        double fallKey = kNone, gateFall = 0.0;
        // Frames until a falling gate remakes its coefficients again.
        std::uint8_t gateHold = 0;
    };

    Tovin();
    ~Tovin() override;

    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Every voice inactive, the mono note stack empty, the DC blocker zeroed;
    // oscillators, gates, filters, the gain and the scope keep their state.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Clears and writes both buffers,
    // applies the events at their frames, and publishes the scope. Events no frame reaches (at
    // or past `frames`, or all of a 0-frame block) are applied in order at the block's end, so
    // a note-off is never lost.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;
    // The factory presets, built once per process.
    const std::vector<Preset>& presets() const override;

    const Voice& voice(int index) const noexcept { return voices_[static_cast<std::size_t>(index)]; }

private:
    struct Settings;
    // The voices render in runs of at most this many frames between events.
    static constexpr std::size_t kSegment = 64;
    // [audio-thread] One voice over `count` frames, added into the two mixes.
    void renderVoice(Voice& voice, const Settings& settings, double* mixLeft, double* mixRight,
                     std::uint32_t count) noexcept;
    void noteOn(std::uint8_t note, std::uint8_t velocity) noexcept;
    void apply(const instrument::MidiEvent& event) noexcept;
    void start(Voice& voice, std::uint8_t note, std::uint8_t velocity) noexcept;
    double velocityGain(std::uint8_t velocity) const noexcept;
    std::uint32_t draw() noexcept;

    std::unique_ptr<Voice[]> voices_;
    std::uint64_t stamps_ = 0;
    voices::MonoStack mono_;
    std::uint32_t random_ = kSeed;
    double gain_ = 0.5011872336272722;
    double gainTarget_ = 0.5011872336272722;
    static constexpr double kGainCoefficient = 0.9993057966262922;  // exp(-1/1440): 30 ms
    // The DC blocker: last output left and right, then last input left and right.
    std::array<float, 4> blocker_{};
    std::array<float, kScope> scope_{};
    std::uint64_t scopePosition_ = 0;
    // The gate settings the voices' gate memos were made with.
    double gateOpen_ = Voice::kNone, gateFallTime_ = Voice::kNone;
    // The modulator ratio the voices' phase steps were made with.
    double ratio_ = Voice::kNone;
};

} // namespace quorl::stock
