#pragma once

#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// The corrected pitch of sung audio, as the engine renders it: for every analysis frame the
// semitones that a clip's pitch edits add to the detected pitch. The drift window (0.1 s) and
// the glide (15 ms) are fixed at their frame counts at 48000 per second, so the drawn curve is
// what is heard. Positions are source frames; warping does not change the curve.
namespace PitchCurve {

// One value per frame of `analysis.notes`, 0 where no edit applies. Later edits decide where
// spans overlap; each then glides in from the frame before it and, when the next frame is free,
// fades out. An edit reaching before frame 0 is read from frame 0. Never fails.
std::vector<float> shifts(const PitchAnalysis& analysis, const std::vector<PitchEdit>& edits);

} // namespace PitchCurve

} // namespace quorl::studio
