#pragma once

#include "core/pitch/analysis/AnalysisOptions.h"
#include "core/pitch/analysis/PitchAnalysis.h"

#include <atomic>
#include <cstdint>

namespace quorl::pitch {

// [any-thread] The pitch track and notes of `count` mono samples (callers mix stereo to
// (left + right)/2 first): a cumulative mean normalised difference detector computed
// through the FFT, up to six period candidates a frame with sub-octaves penalised, and a
// Viterbi search over the candidates and an unvoiced state that favours smooth pitch;
// each note is then aligned in time with the span its period was measured on.
// `cancelFlag` (may be null) is read every 64 frames; when set the analysis holds the
// frames done so far. A sample rate that is not finite and above 0, or options that are
// not finite and above 0, give an analysis without frames. Allocates once per call; never
// call it on the audio thread.
PitchAnalysis analyse(const float* samples, std::uint64_t count, double sampleRate, const AnalysisOptions& options,
                      const std::atomic<bool>* cancelFlag);

} // namespace quorl::pitch
