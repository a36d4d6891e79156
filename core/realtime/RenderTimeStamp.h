#pragma once

#include <cstdint>

namespace quorl::realtime {

// When a render block plays: the device's sample time at its first frame (counted by the
// back-end, a missed buffer counting as a gap) and the monotonic clock when the callback began.
struct RenderTimeStamp {
    std::uint8_t sampleTimeValid = 0;
    double sampleTime = 0.0;
    std::uint64_t hostTimeNs = 0;
};

} // namespace quorl::realtime
