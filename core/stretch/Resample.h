#pragma once

#include <cstdint>
#include <vector>

namespace quorl::stretch {

// [any-thread] Band-limited resampling of one channel to exactly `count` frames: output
// frame i reads input position ratio·i through a 32-tap windowed sinc whose cut-off
// follows the ratio (0.94 of the lower of the two Nyquist frequencies), normalised by the
// sum of its weights. Input outside `samples` counts as silence. A ratio that is not
// finite and above 0 gives `count` zeros.
std::vector<float> resample(const std::vector<float>& samples, double ratio, std::uint64_t count);

} // namespace quorl::stretch
