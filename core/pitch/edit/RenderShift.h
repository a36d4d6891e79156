#pragma once

#include "core/pitch/analysis/PitchAnalysis.h"
#include "core/stretch/Rendered.h"
#include "core/stretch/Source.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace quorl::pitch {

// [any-thread] Re-tunes `source`, a view of the analysed asset starting at its frame
// `offset`, by pitch-synchronous overlap-add: voiced cycles are laid down at spacings
// divided by 2^(shift/12), unvoiced audio is copied through at its own timing, so timing
// and timbre stay. `shift` maps an absolute source frame to semitones; a value that is
// not finite counts as 0. The result has exactly the view's frames (a right channel only
// for a stereo view). `cancelFlag` (may be null) is read every 256 grains; a cancelled
// render is returned normalised as far as it was built. Allocates once per call.
stretch::Rendered renderShift(const stretch::Source& source, const PitchAnalysis& analysis,
                              const std::function<double(double)>& shift, const std::atomic<bool>* cancelFlag,
                              std::uint64_t offset);

} // namespace quorl::pitch
