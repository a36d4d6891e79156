#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "studio/model/project/Waveform.h"

namespace quorl::studio {

// The waveform overview drawn for the built-in electric piano's sound ("@keys"), which has no
// audio file: a likeness of its tone (a 2 ms rise, an exponential fall, a slow ripple) over
// 3.6 s, not a measurement. Main thread only, like every pyramid.
struct QuorlKeysOverview {
    // Made once per process, at the engine's frames per point (256: 675 points).
    static std::shared_ptr<WaveformPyramid> pyramid();
    // The finest level at `framesPerPoint`; empty past 172800 frames per point.
    static std::vector<WavePeak> base(std::uint32_t framesPerPoint);
};

} // namespace quorl::studio
