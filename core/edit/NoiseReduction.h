#pragma once

// Spectral noise reduction of a recording: learn the noise from a stretch that holds
// noise alone, then lower every bin that is not well above it. Gains are found once on
// the mean of the channels and applied to each channel; the range's edges blend from
// the untouched audio into the processed audio over 3 ms.
//
// [any-thread] The functions share no data; each builds its own transform.

#include <cstdint>

#include "core/edit/Buffer.h"
#include "core/edit/NoiseProfile.h"

namespace quorl::edit {

// Frames a stretch needs for a profile to be learned: one analysis block.
inline constexpr std::uint64_t kNoiseBlockFrames = 2048;

// The mean magnitude of each bin over 2048-frame Hann-windowed blocks every 512
// frames inside [from, to). No magnitudes when fewer than 2048 frames lie in the range.
// The buffer is only read.
NoiseProfile learnNoise(const Buffer& buffer, std::uint64_t from, std::uint64_t to);

// Reduces the learned noise in [from, to) by up to |amountDb| (the sign is ignored).
// Nothing changes for a profile without magnitudes, one whose size and magnitudes do
// not describe a power-of-two transform of at least 4 points, or an amount that is
// not finite. Frames outside the range are not touched.
void reduceNoise(Buffer& buffer, std::uint64_t from, std::uint64_t to, const NoiseProfile& profile,
                 double amountDb, double rate);

} // namespace quorl::edit
