#pragma once

#include <cstdint>

namespace quorl::transport {

// The device's clock for one block, as the render callback reports it.
struct DeviceTiming {
    double sampleRate = 48000.0;
    std::uint32_t frames = 0;
    std::uint8_t sampleTimeValid = 0;
    double sampleTime = 0.0;  // the device's sample time at the block start
};

} // namespace quorl::transport
