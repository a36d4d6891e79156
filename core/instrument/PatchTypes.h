#pragma once

// The small value types shared by the sampler patch text and the playable patch.

#include <cstdint>

namespace quorl::instrument {

// Attack, decay and release in seconds; sustain a level 0-1.
struct Envelope {
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 1.0;
    double release = 0.001;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

enum class FilterType : std::uint8_t { Off = 0, LowPass = 1, BandPass = 2, HighPass = 3, Notch = 4, LowPass24 = 5 };

enum class LfoShape : std::uint8_t { Sine = 0, Triangle = 1, Saw = 2, Square = 3, SampleAndHold = 4 };

// Where LFO 1 acts directly, besides any routing of the modulation matrix.
enum class LfoTarget : std::uint8_t { Pitch = 0, Cutoff = 1, Amp = 2, Pan = 3 };

// Velocity, mod envelope, mod wheel and pressure are unipolar (0 to 1); the LFOs, key and
// random are bipolar (-1 to +1).
enum class ModSource : std::uint8_t {
    Lfo1 = 0, Lfo2 = 1, Envelope = 2, Velocity = 3, Key = 4, Random = 5, ModWheel = 6, Pressure = 7
};

enum class ModTarget : std::uint8_t { Pitch = 0, Cutoff = 1, Resonance = 2, Amp = 3, Pan = 4, SampleStart = 5 };

// How a round-robin group picks its zone.
enum class RoundRobin : std::uint8_t { Cycle = 0, Random = 1 };

// One routing of the modulation matrix; amount -1 to +1.
struct Modulation {
    ModSource source = ModSource::Lfo1;
    ModTarget target = ModTarget::Pitch;
    double amount = 0.0;

    friend bool operator==(const Modulation&, const Modulation&) = default;
};

constexpr bool isUnipolar(ModSource s) noexcept {
    return s == ModSource::Envelope || s == ModSource::Velocity || s == ModSource::ModWheel ||
           s == ModSource::Pressure;
}

// Quarter notes per LFO cycle for a sync division index: 1 one bar of 4/4, 2 a half, 3 a quarter,
// 4 an eighth, 5 a sixteenth, 6 a thirty-second, 7 a dotted quarter, 8 a dotted eighth, 9 a quarter
// triplet, 10 an eighth triplet. Every other index runs free and gives 0.
constexpr double syncBeats(std::uint32_t index) noexcept {
    switch (index) {
    case 1: return 4.0;
    case 2: return 2.0;
    case 3: return 1.0;
    case 4: return 0.5;
    case 5: return 0.25;
    case 6: return 0.125;
    case 7: return 1.5;
    case 8: return 0.75;
    case 9: return 2.0 / 3.0;
    case 10: return 1.0 / 3.0;
    default: return 0.0;
    }
}

} // namespace quorl::instrument
