/*
 * Reads a pitch track at a fractional position by blending two neighbouring frames.
 */
#include "core/pitch/analysis/PitchAnalysis.h"

#include <cmath>

namespace quorl::pitch {

bool PitchAnalysis::noteAt(double frame, double& note) const noexcept {
    if (frames.empty() || hop == 0 || !std::isfinite(frame) || frame < 0.0) return false;
    const double position = frame / static_cast<double>(hop);
    // Compared before the cast, so a huge position never reaches the integer conversion.
    if (position >= static_cast<double>(frames.size())) return false;
    const auto i = static_cast<std::size_t>(position);
    const PitchFrame& here = frames[i];
    if (!here.voiced) return false;
    if (i + 1 < frames.size() && frames[i + 1].voiced) {
        // With a hop of 240, frame 600 is position 2.5: halfway between the notes of frames 2 and
        // 3.
        const double fraction = position - static_cast<double>(i);
        note = here.note + (static_cast<double>(frames[i + 1].note) - here.note) * fraction;
    } else {
        note = here.note;
    }
    return true;
}

} // namespace quorl::pitch
