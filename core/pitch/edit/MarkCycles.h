#pragma once

#include "core/pitch/analysis/PitchAnalysis.h"
#include "core/pitch/edit/CycleMark.h"

#include <cstdint>
#include <vector>

namespace quorl::pitch {

// [any-thread] One mark per pitch period of `count` mono samples whose first sample is
// source frame `offset` of the analysed signal: voiced marks follow the analysis's notes
// and line up cycles by correlation, unvoiced stretches get a mark every 5 ms. Marks
// start at 0 and run on past the end, to at least count + 5 ms. Empty without samples.
std::vector<CycleMark> markCycles(const float* samples, std::uint64_t count, const PitchAnalysis& analysis,
                                  std::uint64_t offset);

} // namespace quorl::pitch
