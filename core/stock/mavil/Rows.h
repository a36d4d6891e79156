#pragma once

// The rows the synthesiser's block path reads by index, and the rows of its Delay and Reverb
// it sets. The engines read by fixed index, so these are part of the stored format.

#include <cstdint>

namespace quorl::stock::mavil {

inline constexpr double kRate = 48000.0;

namespace rows {
inline constexpr std::uint32_t kGlow = 51;
inline constexpr std::uint32_t kArpOn = 104;
inline constexpr std::uint32_t kEnsemble = 111;
inline constexpr std::uint32_t kTrails = 112;
inline constexpr std::uint32_t kTrailsNote = 113;
inline constexpr std::uint32_t kTrailsFeedback = 114;
inline constexpr std::uint32_t kHalo = 115;
inline constexpr std::uint32_t kHaloSize = 116;
inline constexpr std::uint32_t kHaloDecay = 117;
inline constexpr std::uint32_t kSpan = 118;
inline constexpr std::uint32_t kVolume = 119;
inline constexpr std::uint32_t kModel = 120;
} // namespace rows

namespace delayRows {
inline constexpr std::uint32_t kMix = 0;
inline constexpr std::uint32_t kMode = 1;
inline constexpr std::uint32_t kNote = 3;
inline constexpr std::uint32_t kFeedback = 6;
inline constexpr std::uint32_t kLowCut = 7;
inline constexpr std::uint32_t kHighCut = 8;
} // namespace delayRows

namespace reverbRows {
inline constexpr std::uint32_t kMix = 0;
inline constexpr std::uint32_t kSize = 2;
inline constexpr std::uint32_t kDecay = 3;
} // namespace reverbRows

} // namespace quorl::stock::mavil
