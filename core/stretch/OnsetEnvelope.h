#pragma once

#include "core/stretch/Source.h"

#include <cstdint>
#include <vector>

namespace quorl::stretch::detail {

// The envelopes of one pass over [start, end): `fine` at `hop`, optionally the low-band
// flux at `hop` and the envelope at twice the hop (its frames are the fine frames of even
// index, so one set of transforms serves both). Frames are shared out among a few threads,
// each starting two frames early to know its predecessors, so the values are the same as
// one thread's. Empty outputs when the range is empty, starts past the source, the source
// has no left channel or `hop` is 0.
void onsetEnvelopes(const Source& source, std::uint64_t start, std::uint64_t end, std::uint64_t hop,
                    std::vector<double>& fine, std::vector<double>* lowBand, std::vector<double>* doubleHop);

// `detectOnsets` on an envelope already computed at hop 512.
std::vector<std::uint64_t> onsetsFromEnvelope(const Source& source, std::uint64_t start, std::uint64_t end,
                                              double sampleRate, const std::vector<double>& envelope);

} // namespace quorl::stretch::detail
