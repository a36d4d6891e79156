#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quorl::studio {

class WaveformPyramid;

// Slice points of a source found from its waveform. The transient search is not built yet:
// every source has no slices, so the features that slice a sample see an unsliced one.
struct SliceDetector {
    static std::vector<std::int64_t> transients(const std::shared_ptr<WaveformPyramid>& /*pyramid*/,
                                                std::int64_t /*start*/, std::int64_t /*end*/,
                                                double /*sensitivity*/, int /*maximum*/) {
        return {};
    }
};

} // namespace quorl::studio
