#pragma once

#include "core/stretch/Rendered.h"
#include "core/stretch/Source.h"
#include "core/stretch/StretchMode.h"
#include "core/stretch/StretchOptions.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace quorl::stretch {

// Output frame position to the source frame position that should sound there. Any
// function will do, monotone or not; it is sampled once per synthesis frame, at the
// frame's centre. A non-finite answer silences that frame.
using TimeMap = std::function<double(double)>;

// [any-thread] The phase vocoder: reads `source` through `timeMap` into exactly
// `outputFrames` frames per channel (no right channel for a mono source), with phase
// locking around spectral peaks and phase resets at transients, jumps and silence.
// Frames whose window misses the source are silent. `cancelFlag` (may be null) is read
// before every frame; once it is set the loop stops and the result is returned as far as
// it was written. Allocates once per call; never call it on the audio thread.
Rendered render(const Source& source, const TimeMap& timeMap, std::uint64_t outputFrames,
                const std::atomic<bool>* cancelFlag, const StretchOptions& options = {});

// [any-thread] `render` transposed by `semitones`: renders 2^(semitones/12) times as many
// frames (plus 64) along the slowed time map and resamples them back to `outputFrames`.
// Below 1e-6 semitones in magnitude (or for a non-finite value) this is plain `render`.
// `keepFormants` pre-shapes the spectral envelope so the formants stay in place.
Rendered renderShifted(const Source& source, const TimeMap& timeMap, std::uint64_t outputFrames,
                       double semitones, const std::atomic<bool>* cancelFlag, StretchMode mode,
                       bool keepFormants);

} // namespace quorl::stretch
