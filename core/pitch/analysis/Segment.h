#pragma once

#include "core/pitch/analysis/PitchAnalysis.h"

#include <vector>

namespace quorl::pitch {

// [any-thread] Cuts the voiced frames of `analysis` into notes in time order: runs of
// voiced frames (gaps up to 12 ms bridged) split where the smoothed pitch settles at least
// 0.75 semitones away, each with its centre, drift and vibrato. Empty without frames or
// with a sample rate or hop of 0.
std::vector<PitchNote> segment(const PitchAnalysis& analysis);

} // namespace quorl::pitch
