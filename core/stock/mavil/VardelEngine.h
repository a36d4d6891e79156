#pragma once

#include <array>
#include <cstdint>

#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/Halfband.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock {

// The operator engine of a Mavil: 32 voices of six phase-modulating operators with looping
// envelopes, a modal body, two filters and a DC blocker, rendered at 1x, 2x or 4x the frame
// rate and brought down through halfband decimators. It keeps no copies of settings: it reads
// the device's values and transport through the reference it was made with, once per render
// call. Every buffer is a member, and the device allocates the engine once, so nothing on the
// render path allocates.
class Mavil::VardelEngine {
public:
    static constexpr int kVoices = 32;
    static constexpr int kOperators = 6;
    static constexpr std::uint32_t kSubBlock = 16;

    struct OperatorEnvelope {
        std::int32_t stage = 0;  // 0-based
        std::uint8_t finished = 1;
        std::uint8_t releasing = 0;
        std::uint8_t holding = 0;
        double level = 0.0;
        double start = 0.0;    // level at the segment start
        double elapsed = 0.0;  // samples into the segment, scaled by the time factors
    };
    struct ModEnvelope {
        std::uint8_t stage = 0;  // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
        double level = 0.0;
    };
    // One voice filter: state-variable pairs at 4c..4c+3, ladder stages at 8+4c..11+4c and the
    // ladder feedback at 16+c, for channel c (0 left, 1 right).
    struct Filter {
        std::array<double, 18> s{};
    };
    struct FilterValues {
        std::int32_t type = 0;  // 0 Off, 1 LP24, 2 LP12, 3 HP, 4 BP, 5 Notch, 6 Ladder
        double g = 0.1, k = 2.0, G = 0.1, K = 0.0, drive = 0.0;
        // 1 / (1 + g (g + k')) for k' = k and for the first stage of the 24 dB low pass, held
        // here so that a sample costs no division.
        double a = 1.0 / 1.21, aFirst = 1.0 / (1.0 + 0.1 * (0.1 + 1.4142));
        // g a and g aFirst.
        double ga = 0.1 / 1.21, gaFirst = 0.1 / (1.0 + 0.1 * (0.1 + 1.4142));
    };

    struct Voice {
        std::uint8_t state = 0;  // 0 idle, 1 sounding
        std::uint8_t gate = 0;
        std::uint8_t fading = 0;
        float fade = 1.0f;
        std::uint8_t note = 0, velocity = 0, channel = 0;
        std::uint64_t order = 0;  // larger is newer
        double pitch = 60.0, target = 60.0;
        double notePitch = 0.0, channelBend = 0.0, pressure = 0.0, slide = 0.0;
        double random = 0.0, humanPitch = 0.0, humanLevel = 1.0, humanTone = 1.0;
        std::uint32_t voiceRandom = 1;
        std::array<OperatorEnvelope, kOperators> envelopes{};
        std::array<double, kOperators> velocityFactors{}, keyLevels{}, timeFactors{};
        double releaseFactor = 1.0;
        std::array<double, kOperators> phases{}, outputs{}, previousOutputs{}, noise{};
        std::array<ModEnvelope, 2> modEnvelopes{};
        double age = 0.0;
        std::array<double, 3> lfoPhases{}, heldRandoms{}, previousRandoms{};
        std::array<double, 16> body{};  // y1 of each mode, then y2
        std::int32_t strikeCount = 0;
        std::int32_t strikeLength = 0;
        double bodyLevel = 0.0;
        Filter filter1{}, filter2{};
        std::array<double, 4> dc{};  // last input left, right; last output left, right
        // What the last sub-block made of its pitch and of each filter's inputs, reused while
        // they repeat (a held note), so exactly what a fresh computation gives.
        double pitchKey = -1e9, pitchHz = 0.0;
        struct FilterMemo {
            int type = -1;
            double cutoff = 0.0, resonance = 0.0, drive = 0.0, rate = 0.0;
            FilterValues values{};
            // The cutoff's modulation in octaves and the factor 2^octaves it gives.
            double octaves = 0.0, lift = 1.0;
        };
        std::array<FilterMemo, 2> filterMemo{};
    };

    // [control-thread]
    explicit VardelEngine(Mavil& device) noexcept;

    // [audio-thread] Slots sounding, fading ones included.
    std::uint32_t active() const noexcept;
    // [audio-thread] Adds its voices into the two buffers (at most kMaxFrames frames).
    void render(float* left, float* right, std::uint32_t frames, bool offline) noexcept;
    // [audio-thread] Applies one event.
    void handle(const instrument::MidiEvent& event) noexcept;
    // [audio-thread] Adjusts the voice limit after a block from the measured render time: three
    // blocks in a row over 60 % of the block lower it (stealing), 100 below 30 % raise it by one.
    void governor(double renderSeconds, double blockSeconds, bool offline) noexcept;
    // [audio-thread] The newest sounding voice's six operator levels, six envelope stage codes
    // (-1 finished, 99 releasing) and pitch; without one: levels 0, stages -1, pitch -1.
    void snapshot(float* levels, float* stages, float& pitch) const noexcept;
    // [audio-thread] Releases every held voice and forgets the held notes.
    void releaseAll() noexcept;
    // [audio-thread] Idles every voice and clears the decimators; controllers, the voice limit,
    // the free LFO phases and the random state stay.
    void reset() noexcept;

    // For tests: the slots and the governor's ceiling.
    const Voice& voice(int slot) const noexcept { return voices_[static_cast<std::size_t>(slot)]; }
    std::int32_t voiceLimit() const noexcept { return voiceLimit_; }

    // Steady voices of one sub-block waiting to run together (defined with the voice).
    struct Batch;

    // What one render call reads of the settings, once for all voices.
    struct OperatorSetup {
        bool on = false;
        int wave = 0;  // 0 Sine, 1 Analog, 2 Harmonic, 3 Noise
        double shape = 0.0, balance = 0.0, ratio = 1.0, detune = 0.0;
        bool fixed = false;
        double hz = 440.0, level = 1.0, out = 1.0, pan = 0.0;
        double gainL = 0.0, gainR = 0.0;  // the pan's gains times out, unmodulated
        int ringSource = -1;
        double ringAmount = 0.0;
        int stages = 1, sustain = 0, loop = 0;
        double release = 1.0;  // samples
        std::array<double, 6> time{}, level6{}, curve{};
    };
    struct Setup {
        int factor = 1;
        double rate = 48000.0;
        std::array<OperatorSetup, kOperators> ops{};
        // Non-zero phase-modulation terms of each target: source and coefficient.
        std::array<std::array<std::uint8_t, kOperators>, kOperators> pmSource{};
        std::array<std::array<double, kOperators>, kOperators> pmAmount{};
        std::array<std::int32_t, kOperators> pmCount{};
        std::array<std::uint8_t, 16> slotSource{}, slotDest{};
        std::array<double, 16> slotAmount{};
        std::int32_t slots = 0;
        std::array<double, 8> macros{};
        std::array<double, 3> lfoRate{}, lfoDelay{};
        std::array<int, 3> lfoShape{};
        std::array<bool, 3> lfoFree{};
        // Whether a slot or the vibrato reads the LFO's value.
        std::array<bool, 3> lfoUsed{};
        double glide = 0.0, bendRange = 0.0, vibrato = 0.0, pmDepth = 1.0;
        std::array<double, 2> menvAttack{}, menvDecay{}, menvSustain{}, menvRelease{};
        bool mpe = false;
        bool bodyOn = false;
        double bodyIn = 0.0, strikeAmount = 0.0, bodyTune = 0.0, bodyT0 = 0.0, bodyMix = 0.0;
        std::array<double, 8> modeRatio{}, modeGain{}, modeDivisor{};
        struct FilterSetup {
            int type = 0;
            double cutoff = 8000.0, resonance = 0.0, drive = 0.0, keytrack = 0.0, env = 0.0, velocity = 0.0;
        };
        std::array<FilterSetup, 2> filters{};
        bool parallel = false;
    };

private:
    void noteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel) noexcept;
    void noteOff(std::uint8_t note, std::uint8_t releaseVelocity) noexcept;
    void startVoice(Voice& voice, std::uint8_t note, std::uint8_t velocity, std::uint8_t channel) noexcept;
    void releaseVoice(Voice& voice, std::uint8_t releaseVelocity) noexcept;
    // Marks the voice to steal (gate off before gate on, then the oldest); false when none is left.
    bool stealOne() noexcept;
    std::int32_t unfaded() const noexcept;
    // [audio-thread] Every sounding voice over `frames` frames, sub-block by sub-block.
    void renderVoices(std::uint32_t frames, int factor) noexcept;
    // [audio-thread] One voice over the sub-block of `c` frames at `first`; a steady voice may be
    // left in `batch` to run with others.
    void renderVoice(Voice& voice, std::uint32_t first, std::uint32_t c, int factor, Batch& batch) noexcept;
    void readSetup(int factor) noexcept;
    double at(std::uint32_t index) const noexcept { return device_.at(index); }
    double tempo() const noexcept;
    double lfoRate(int k) const noexcept;

    Mavil& device_;
    std::array<Voice, kVoices> voices_{};
    alignas(64) std::array<float, 4 * kMaxFrames> mixLeft_{};
    alignas(64) std::array<float, 4 * kMaxFrames> mixRight_{};
    std::array<mavil::Halfband, 4> decimators_{};  // left A, right A, left B, right B
    int factor_ = 1;
    std::uint64_t starts_ = 0;
    std::uint32_t random_ = 0x9E3779B9u;
    double pitchBend_ = 0.0;
    double modWheel_ = 0.0;
    double pressure_ = 0.0;
    double slide_ = 0.0;
    bool sustain_ = false;
    std::array<bool, 128> pendingRelease_{};
    std::array<std::uint8_t, 16> held_{};
    std::int32_t heldCount_ = 0;
    double lastPitch_ = 60.0;
    std::array<double, 3> lfoPhases_{};
    std::int32_t voiceLimit_ = kVoices;
    std::int32_t overCount_ = 0;
    std::int32_t calmCount_ = 0;
    double loadThreshold_ = 0.6;
    Setup setup_{};
};

} // namespace quorl::stock
