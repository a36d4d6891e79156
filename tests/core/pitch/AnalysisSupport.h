#pragma once

// The pitch tests' analysis of a whole signal, at the one rate their signals are made at.

#include <vector>

#include "core/pitch/analysis/Analyse.h"

namespace quorl::pitch::test {

inline constexpr double rate = 48000.0;

inline PitchAnalysis analyseOf(const std::vector<float>& x) {
    return analyse(x.data(), x.size(), rate, AnalysisOptions{}, nullptr);
}

} // namespace quorl::pitch::test
