#pragma once

// The sampler parameters that automation can move, in the order of the sampler's
// automation values, each with its value range.

#include <array>
#include <string_view>

namespace quorl::domain {

struct SamplerAutomationKey {
    std::string_view key;
    double minimum = 0.0;
    double maximum = 0.0;
};

inline constexpr std::array<SamplerAutomationKey, 6> samplerAutomationKeys{{
    {"cutoff", 20.0, 20000.0},
    {"resonance", 0.0, 1.0},
    {"gain", -48.0, 12.0},
    {"lfoAmount", 0.0, 1.0},
    {"filterEnvelopeAmount", -8.0, 8.0},
    {"glide", 0.0, 2.0},
}};

} // namespace quorl::domain
