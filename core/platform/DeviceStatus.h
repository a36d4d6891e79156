#pragma once

#include <cstdint>

namespace quorl::platform {

// Status of one audio-device operation: 0 when it worked, else one of the codes below. Device
// operations return statuses and never throw; the engine stores the last one and the
// interface shows it as a number.
using DeviceStatus = std::int32_t;

namespace device_status {
inline constexpr DeviceStatus kOk = 0;
inline constexpr DeviceStatus kInvalidParameter = -50;          // bad buffers, frames or arguments
inline constexpr DeviceStatus kBadDevice = 0x21646576;          // no such device, or none at all
inline constexpr DeviceStatus kUnsupportedFormat = 0x21646174;  // the device cannot run at 48000 Hz stereo
inline constexpr DeviceStatus kNotOpen = 0x73746f70;            // no stream is open
inline constexpr DeviceStatus kIllegalOperation = 0x6e6f7065;  // the stream is in the wrong state
inline constexpr DeviceStatus kDriverError = 0x77686174;        // the audio system reported an error
inline constexpr DeviceStatus kThreadError = 0x74687264;        // the callback thread could not start
} // namespace device_status

} // namespace quorl::platform
