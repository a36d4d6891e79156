#pragma once

#include "core/pitch/analysis/PitchAnalysis.h"
#include "core/pitch/edit/NoteEdit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorl::pitch {

// [any-thread] The pitch shift in semitones for every analysis frame that realises
// `edits` (later edits win on shared frames): each edited note moves by its shift, its
// slow pitch line is pulled onto its centre by `straighten` and its vibrato scaled by
// `vibrato`; the shift glides in over the transition (15 ms at least) and fades out over
// 15 ms where unedited audio follows. Empty without frames; zeros with a hop of 0. Edits
// holding a value that is not finite are left out.
std::vector<float> editCurve(const PitchAnalysis& analysis, const std::vector<NoteEdit>& edits);

// [any-thread] The curve as a function of source frame position, interpolated linearly
// between frames (0 between two zero frames, the last value past the end, 0 for a missing
// or empty curve or a hop of 0). The callable keeps the curve alive.
std::function<double(double)> curveAt(std::shared_ptr<const std::vector<float>> curve, std::uint32_t hop);

} // namespace quorl::pitch
