#pragma once

#include "core/stretch/Source.h"
#include "core/stretch/TempoEstimate.h"

#include <cstdint>

namespace quorl::stretch {

// [any-thread] The tempo, beat grid confidence and downbeat of [start, end) of `source`:
// autocorrelation of the onset novelty over 40 to 240 beats per minute, refined by comb
// scores, checked against whole bars for short loops, beats tracked by dynamic
// programming and snapped to onsets, the downbeat taken from the low band. `beatsPerBar`
// is the meter's numerator (below 1 counts as 1). `preferredTempo` is accepted for the
// interface's callers and does not steer the choice: the estimate is the audio's own.
// Zero for an empty, silent or too short range (under 64 envelope frames of 256) or a
// rate that is not above 0.
TempoEstimate estimateTempo(const Source& source, std::uint64_t start, std::uint64_t end, double sampleRate,
                            double preferredTempo, int beatsPerBar);

} // namespace quorl::stretch
