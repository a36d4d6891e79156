#pragma once

#include <array>
#include <cstdint>

#include "core/stock/mavil/Envelope.h"

namespace quorl::stock::mavil {

// One of the classic engine's 32 voices, with every state its oscillators and filters keep, so
// that the voice block is allocated once, when the device is made.
struct ClassicVoice {
    std::uint8_t active = 0;
    std::uint8_t held = 0;
    std::uint8_t stolen = 0;
    float fade = 1.0f;
    std::uint8_t note = 60;
    std::uint8_t velocity = 100;
    std::uint64_t startOrder = 0;
    double pitch = 60.0;
    double target = 60.0;
    double notePitch = 0.0;
    double noteRandom = 0.0;
    double drift = 0.0;
    double driftTarget = 0.0;
    std::uint32_t randomState = 1;
    Envelope ampEnv, filterEnv, modEnv;
    std::array<std::array<double, 8>, 3> unisonPhase{};
    std::array<std::array<double, 8>, 3> modulatorPhase{};
    double subPhase = 0.0;
    std::array<std::array<float, 4096>, 3> lineA{};
    std::array<std::uint64_t, 3> linePos{};
    std::array<float, 3> pluckMemory{};
    std::array<std::array<double, 8>, 3> modeY1{};
    std::array<std::array<double, 8>, 3> modeY2{};
    std::array<std::int32_t, 3> strikeCount{};
    std::array<std::int32_t, 3> strikeLength{};
    std::array<std::array<float, 4096>, 3> lineB{};
    std::array<float, 3> bridgeMemory{};
    std::array<float, 3> bodyMemory{};
    std::array<std::array<double, 12>, 3> bodyState{};
    // Per oscillator, the bowed string's tuner: the length it adds to the loop (frames), the
    // reference phasor turning at the note's frequency, the string's fundamental summed against
    // it over the current block and over the block before, and the frames of the current block.
    std::array<double, 3> bowTune{};
    std::array<double, 3> bowReferenceRe{}, bowReferenceIm{};
    std::array<double, 3> bowSumRe{}, bowSumIm{};
    std::array<double, 3> bowLastRe{}, bowLastIm{};
    std::array<std::uint32_t, 3> bowCount{};
    std::array<float, 3> noiseMemory{};
    std::array<std::array<double, 4>, 2> filterState{};
    std::array<std::array<double, 6>, 2> formantState{};
    std::array<std::array<float, 4096>, 2> combLine{};
    std::uint64_t combPos = 0;
    double lfoPhase1 = 0.0;
    double lfoPhase2 = 0.0;
    double age = 0.0;
    double lfoHold1 = 0.0;
    double lfoHoldPrev1 = 0.0;
    double lfoHold2 = 0.0;
    double lfoHoldPrev2 = 0.0;
    float noiseColourMemory = 0.0f;
    // The factors by which the matrix's "LFO 1 Rate" and "LFO 2 Rate" sums scaled the voice's own
    // LFO phases in its last control chunk; the phases advance before the matrix is summed.
    double lfoRate1 = 1.0;
    double lfoRate2 = 1.0;
};

} // namespace quorl::stock::mavil
