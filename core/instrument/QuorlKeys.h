#pragma once

// The built-in keys instrument ("Quorl Keys"): one synthesised electric piano tone, played by an
// ordinary sampler patch. It is what a track plays until it has a sampler patch of its own, and
// any patch can use the tone through the zone source "@keys".

#include <string_view>
#include <vector>

#include "core/instrument/PatchText.h"

namespace quorl::instrument {

// The zone source that names the keys sample.
inline constexpr std::string_view kQuorlKeysSource = "@keys";
inline constexpr std::size_t kQuorlKeysFrames = 172800;  // 3.6 s at 48000 frames per second

// [control-thread] Computes the keys sample: one channel of 172800 values pitched at middle C
// (note 60), peak-normalised to 0.55. Allocates; the same values on every call. The owner keeps
// it alive for as long as any patch points into it.
std::vector<float> synthesizeQuorlKeys();

// [any-thread] The keys sample of `synthesizeQuorlKeys`, computed on the first call and kept for
// the life of the process (never freed), so every instrument bank and every reader shares one
// copy instead of computing its own.
const std::vector<float>& quorlKeysTone();

// The keys patch description (valid): gain -4 dB, velocity fully scaling the level, a 1 ms attack
// and 0.22 s release, and one zone playing "@keys" rooted at 60 over every key and velocity.
PatchDescription quorlKeysPatch();

} // namespace quorl::instrument
