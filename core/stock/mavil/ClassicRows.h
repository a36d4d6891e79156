#pragma once

// The classic table's rows by fixed index, as the classic engine reads them. Each oscillator has
// twelve rows from its base ("a." at 0, "b." at 12, "c." at 24); the matrix has three rows per
// slot from kModFirst.

#include <cstdint>

namespace quorl::stock::mavil::classic {

inline constexpr std::uint32_t kOscillatorRows = 12;
namespace osc {
inline constexpr std::uint32_t kOn = 0, kEngine = 1, kLevel = 2, kOctave = 3, kSemi = 4, kFine = 5, kShape = 6,
                               kWarp = 7, kUnison = 8, kDetune = 9, kSpread = 10, kPan = 11;
}

inline constexpr std::uint32_t kOrbit = 36, kSub = 37, kSubShape = 38, kSubOctave = 39, kNoise = 40,
                               kNoiseColour = 41, kDrift = 42;
inline constexpr std::uint32_t kFilter = 43, kCutoff = 44, kResonance = 45, kHeat = 46, kKeytrack = 47,
                               kFilterEnvAmount = 48, kFilterVelocity = 49, kVowel = 50;
// attack, decay, sustain, release from each first row
inline constexpr std::uint32_t kAmpEnv = 52, kFilterEnv = 56, kModEnv = 60;
// shape, rate, sync, delay, mode from each first row; the vibrato depth sits behind LFO 1
inline constexpr std::uint32_t kLfo1 = 64, kVibrato = 69, kLfo2 = 70;
inline constexpr std::uint32_t kModFirst = 75;  // source, destination, amount per slot
inline constexpr std::uint32_t kVoiceMode = 99, kVoicePoly = 100, kGlide = 101, kBendRange = 102,
                               kVelocityDepth = 103;

// The matrix destinations, in the order of their choice list.
enum Destination : std::uint32_t {
    kPitch = 0,
    kOscPitch = 1,   // 1 to 3
    kOscShape = 4,   // 4 to 6
    kOscWarp = 7,    // 7 to 9
    kOscLevel = 10,  // 10 to 12
    kOrbitDepth = 13,
    kCutoffDepth = 14,
    kResonanceDepth = 15,
    kHeatDepth = 16,
    kPanDepth = 17,
    kAmpDepth = 18,
    kVowelDepth = 19,
    kLfo1Rate = 20,
    kLfo2Rate = 21,
    kNoiseDepth = 22,
    kDestinations = 23,
};

} // namespace quorl::stock::mavil::classic
