#pragma once

#include <cstddef>
#include <vector>

#include "core/stock/Preset.h"

namespace quorl::stock::mavil {

inline constexpr std::size_t kClassicPresetCount = 96;

// [any-thread] The classic engine's factory sounds in their fixed order, twelve categories
// from "Bass" to "Mavil". Built anew on every call; shares nothing, so callers keep the result.
std::vector<Preset> classicPresets();

} // namespace quorl::stock::mavil
