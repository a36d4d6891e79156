#pragma once

// The operator engine's rows by fixed index, behind the classic 120. Operator x (0 to 5) has
// kOperatorRows rows from kOperatorFirst + x kOperatorRows; stage k (0 to 5) of its envelope
// three rows (time, level, curve) from kStageFirst + 3k of the operator's base.

#include <cstdint>

namespace quorl::stock::mavil::vardel {

inline constexpr std::uint32_t kQuality = 121, kMpe = 122, kMpeBend = 123, kHumanPitch = 124, kHumanLevel = 125,
                               kHumanTone = 126, kReleaseVelocity = 127, kPmDepth = 128;
inline constexpr std::uint32_t kBodyOn = 129, kBodyMaterial = 130, kBodyTune = 131, kBodyDecay = 132, kBodyMix = 133,
                               kBodyStrike = 134, kBodyExcite = 135;
// type, cutoff, resonance, drive, keytrack, env, velocity from each first row
inline constexpr std::uint32_t kFilter1 = 136, kFilter2 = 143, kFilterRouting = 150;
// attack, decay, sustain, release from each first row
inline constexpr std::uint32_t kModEnv1 = 151, kModEnv2 = 155;
// shape, rate, sync, delay, mode
inline constexpr std::uint32_t kLfo3 = 159;
inline constexpr std::uint32_t kMacroFirst = 164;
inline constexpr std::uint32_t kSlotFirst = 172;  // source, destination, amount per slot
inline constexpr std::uint32_t kPmFirst = 220;    // pm.<target>.<source> at 6 target + source
inline constexpr std::uint32_t kOperatorFirst = 256, kOperatorRows = 44;

namespace op {
inline constexpr std::uint32_t kOn = 0, kWave = 1, kShape = 2, kBalance = 3, kRatio = 4, kRatioFine = 5, kDetune = 6,
                               kFixed = 7, kHz = 8, kLevel = 9, kOut = 10, kPan = 11, kVelocity = 12, kVelCurve = 13,
                               kKeyBreak = 14, kKeyLeft = 15, kKeyRight = 16, kPhase = 17, kRing = 18,
                               kRingAmount = 19, kStages = 20, kSustain = 21, kLoop = 22, kRelease = 23,
                               kVelTime = 24, kKeyTime = 25, kStageFirst = 26;
}

inline constexpr std::uint32_t opRow(int op, std::uint32_t row) noexcept {
    return kOperatorFirst + static_cast<std::uint32_t>(op) * kOperatorRows + row;
}

} // namespace quorl::stock::mavil::vardel
