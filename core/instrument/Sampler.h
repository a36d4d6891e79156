#pragma once

// The sample-playback instrument of one instrument slot: plays the zones of a prepared `Patch`
// with 64 voices, envelopes, a filter, two LFOs, a modulation matrix, mono and legato glide,
// round robins, choke groups, slices and crossfaded loops, always at the block's sample rate
// into a left and a right buffer.
//
// Every limit is a fixed array: the sampler never allocates and never fails. One sampler is
// driven by one thread at a time (the one rendering its slot); it takes no lock. The patch and
// the sample data it points to are read-only while set and must stay alive until a newer patch
// has been set and the old one retired on the control side.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/Patch.h"
#include "core/instrument/PluginTransport.h"

namespace quorl::instrument {

class Sampler {
public:
    static constexpr std::size_t kVoices = 64;
    static constexpr std::uint32_t kSubBlock = 16;  // modulation is updated at least this often
    static constexpr std::size_t kHeldNotes = 16;
    static constexpr std::size_t kGroups = 15;
    static constexpr std::uint32_t kSeed = 0x9E3779B9u;

    // Per-block automation values in the order of `domain::samplerAutomationKeys`; a value that
    // is not a finite number means "not automated in this block".
    struct Automation {
        enum Index : std::size_t { Cutoff = 0, Resonance = 1, GainDb = 2, LfoAmount = 3, FilterEnvelopeAmount = 4, Glide = 5 };
        std::array<double, 6> values{nanValue(), nanValue(), nanValue(), nanValue(), nanValue(), nanValue()};

        // [audio-thread] Indices above 5 are ignored.
        void set(std::size_t index, double value) noexcept {
            if (index < values.size()) values[index] = value;
        }
        // The automated value, or `otherwise` when the parameter is not automated.
        double orElse(std::size_t index, double otherwise) const noexcept {
            return std::isfinite(values[index]) ? values[index] : otherwise;
        }
        static constexpr double nanValue() noexcept { return std::numeric_limits<double>::quiet_NaN(); }
    };

    // Where one active voice is: its zone, how far through the zone's sample (0-1) and its level.
    struct Playhead {
        std::uint8_t zone = 0;
        double position = 0.0;
        double level = 0.0;
    };

    // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release.
    struct EnvelopeState {
        std::uint8_t stage = 0;
        double level = 0.0;
    };

    struct Voice {
        bool active = false;
        bool held = false;
        bool sliced = false;
        bool fixedPitch = false;
        bool fastRelease = false;
        bool loopUntilRelease = false;
        bool own = false;
        bool oneShot = false;
        Envelope ownAmpEnvelope{0.005, 0.2, 1.0, 0.25};
        FilterType ownFilterType = FilterType::Off;
        double ownCutoff = 18000.0;
        double ownResonance = 0.1;
        double ownVelocityAmount = 0.8;
        std::uint8_t zone = 0;
        std::uint8_t note = 60;
        std::uint8_t velocity = 0;
        std::uint8_t choke = 0;
        const float* left = nullptr;
        const float* right = nullptr;
        std::uint64_t frames = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint8_t loopMode = 0;
        std::uint64_t loopStart = 0;
        std::uint64_t loopEnd = 0;
        std::uint64_t crossfade = 0;
        double position = 0.0;
        int direction = 1;
        double root = 60.0;
        double tune = 0.0;
        float gain = 1.0f;
        float pan = 0.0f;
        double tuning = 0.0;         // semitones from tuning events
        double currentPitch = 60.0;
        double targetPitch = 60.0;
        double random = 0.0;         // -1 to +1, drawn at start
        EnvelopeState amp;
        EnvelopeState filter;
        EnvelopeState mod;
        double filterState[2][2][2]{};  // [channel][stage][integrator]; a mono voice uses channel 0
        double age = 0.0;            // seconds since start
        std::uint64_t startNumber = 0;
        double rendered = 0.0;       // frames, for the start fade
        float previousGain[2]{-1.0f, -1.0f};  // -1: none yet
    };

    Sampler() noexcept;

    // [audio-thread] With a patch: plays it from the next event on; sounding voices keep their
    // zone data and take its global settings. With none: as `reset`.
    void setPatch(const Patch* patch) noexcept;
    // [audio-thread] Every voice idle; bend, wheel, pressure, pedal, deferred note-offs and the
    // held-note stack cleared. LFO phases, round-robin counters, the random state and the start
    // counter are kept.
    void reset() noexcept;
    // [audio-thread] Every active voice released fast; the held-note stack cleared.
    void chokeAll() noexcept;
    // [audio-thread] Active voices, releasing ones included.
    std::size_t activeVoiceCount() const noexcept;
    // [audio-thread] One entry per active voice in voice order while `capacity` lasts; the count.
    std::size_t playheads(Playhead* out, std::size_t capacity) const noexcept;

    Automation& automation() noexcept { return automation_; }
    const Voice& voice(std::size_t index) const noexcept { return voices_[index]; }

    // [audio-thread] Does not allocate, lock or throw. Clears and renders `frames` frames into
    // `left` and `right`, applying `events` (sorted by frame) at their frames. `transport` may be
    // null: synced LFOs then run at the rate the patch was prepared with.
    void process(const MidiEvent* events, std::size_t count, float* left, float* right, std::uint32_t frames,
                 const PluginTransport* transport, double sampleRate) noexcept;

    // [audio-thread] Applied by `process` at their frames; callable between blocks as well.
    void noteOn(std::uint8_t pitch, std::uint8_t velocity) noexcept;
    void noteOff(std::uint8_t pitch) noexcept;
    void controller(const MidiEvent& event) noexcept;

private:
    struct ModulationValues {
        double pitch = 0.0;      // semitones
        double cutoff = 0.0;     // octaves
        double resonance = 0.0;
        double amp = 1.0;        // factor
        double pan = 0.0;
    };

    std::size_t selectZones(std::uint8_t pitch, std::uint8_t velocity, std::uint8_t* selected) noexcept;
    Voice* allocate() noexcept;
    void start(Voice& v, std::uint8_t zoneIndex, std::uint8_t pitch, std::uint8_t velocity, double glideFrom) noexcept;
    void release(Voice& v) noexcept;
    void releaseFast(Voice& v) noexcept;
    Voice* mostRecentVoice() noexcept;
    void pushHeld(std::uint8_t pitch, std::uint8_t velocity) noexcept;
    void removeHeld(std::uint8_t pitch) noexcept;
    void applyEvent(const MidiEvent& event) noexcept;
    void allNotesOff() noexcept;
    double sourceValue(const Voice& v, ModSource source) const noexcept;
    ModulationValues modulation(const Voice& v) const noexcept;
    // The envelope step constants shared by every voice of one `process` call.
    struct BlockSteps;
    void renderVoice(Voice& v, float* left, float* right, std::uint32_t n, double sr, BlockSteps& steps) noexcept;
    double nextRandom() noexcept;

    std::array<Voice, kVoices> voices_{};
    // False once a count found every voice idle, until a voice starts: an idle sampler's count
    // is then asked without a walk through the voices, which would take a cache line each.
    mutable bool voicesMaySound_ = false;
    Automation automation_;
    const Patch* patch_ = nullptr;
    std::uint64_t startCounter_ = 0;
    std::array<std::uint8_t, kHeldNotes> heldPitch_{};
    std::array<std::uint8_t, kHeldNotes> heldVelocity_{};
    std::size_t heldCount_ = 0;
    double pitchBend_ = 0.0;  // semitones
    double modWheel_ = 0.0;
    double pressure_ = 0.0;
    bool sustain_ = false;
    std::array<bool, 128> deferred_{};
    std::array<double, 2> lfoPhase_{};
    std::array<double, 2> lfoHold_{};
    std::array<double, 2> lfoValue_{};
    std::array<std::uint32_t, kGroups> roundRobin_{};
    std::uint32_t random_ = kSeed;
};

} // namespace quorl::instrument
