#pragma once

#include "core/stretch/Source.h"

#include <cstdint>
#include <vector>

namespace quorl::stretch {

// [any-thread] The onset strength envelope of [start, end) of `source`: one value per
// `hop` frames from `start` (the first always 0), the spectral flux of log-compressed
// 2048-point magnitudes of the mono mix, each frame centred on its position. When
// `lowBand` is given, the rising magnitude of the five lowest bins is appended to it,
// one value per envelope value. Empty when the range is empty, starts past the source,
// the source has no left channel or `hop` is 0.
std::vector<double> onsetStrength(const Source& source, std::uint64_t start, std::uint64_t end,
                                  std::vector<double>* lowBand, std::uint64_t hop);

// [any-thread] Ascending absolute frame positions of the hits in [start, end): peaks of the
// envelope (hop 512) above an adaptive threshold, each moved to the start of the 64-frame
// block whose energy rises most sharply near it, at least 0.05 s apart; a range that starts
// loud has its start as the first onset. Empty for silence, a rate that is not above 0 or a
// range too short for an envelope of three values.
std::vector<std::uint64_t> detectOnsets(const Source& source, std::uint64_t start, std::uint64_t end,
                                        double sampleRate);

} // namespace quorl::stretch
