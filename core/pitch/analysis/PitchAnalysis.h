#pragma once

#include "core/pitch/analysis/PitchFrame.h"
#include "core/pitch/analysis/PitchNote.h"

#include <cstdint>
#include <vector>

namespace quorl::pitch {

// The pitch track of one mono signal: frame i describes the signal around source frame
// i·hop. Once finished it is shared read-only by pointer (the analysis cache, the
// renderer, the interface's readers), so any number of threads may read it.
struct PitchAnalysis {
    double sampleRate = 0.0;
    std::uint32_t hop = 0;  // source frames per analysis frame
    std::vector<PitchFrame> frames;
    std::vector<PitchNote> notes;

    // [any-thread] The note at source frame position `frame`: false when there are no
    // frames, the hop is 0, the position is negative, not finite or past the last frame,
    // or its frame is unvoiced. Interpolated linearly towards the next frame's note when
    // that frame is voiced too.
    bool noteAt(double frame, double& note) const noexcept;
};

} // namespace quorl::pitch
