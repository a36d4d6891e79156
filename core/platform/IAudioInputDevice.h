#pragma once

#include <cstdint>
#include <optional>

#include "core/platform/AudioBufferList.h"
#include "core/platform/AudioDeviceIdentity.h"
#include "core/platform/DeviceStatus.h"
#include "core/realtime/RenderTimeStamp.h"

namespace quorl::platform {

// What an input device delivers at its own settings.
struct InputFormat {
    double rateHz = 0.0;
    std::uint32_t channels = 0;
};

// A device's latency in its own frames: the device latency, the safety offset and the buffer
// size, counted at `rateHz`.
struct DeviceLatency {
    std::uint32_t latencyFrames = 0;
    std::uint32_t safetyOffsetFrames = 0;
    std::uint32_t bufferFrames = 0;
    double rateHz = 0.0;

    std::uint64_t frames() const noexcept {
        return std::uint64_t{latencyFrames} + safetyOffsetFrames + bufferFrames;
    }
};

// [audio-thread] Called once per captured block on the input stream's callback thread with the
// block's samples, one non-interleaved channel per buffer (as many as the stream was opened
// with). `time.sampleTime` counts the device's frames; a block the device discarded before
// delivering it makes the next block's sample time jump by its length. A block whose buffers
// could not be filled arrives with `input.count` 0. Returns 0 or a status.
using InputCallback = int (*)(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                              const AudioBufferList& input) noexcept;

// One audio system back-end holding at most one input-only stream at the device's own rate.
// Every operation answers a status and never throws.
//
// [control-thread] Not thread-safe: the owner serialises every call. Only the callback runs
// on another thread.
class IAudioInputDevice {
public:
    virtual ~IAudioInputDevice() = default;

    // The system's default input device now, or none.
    virtual std::optional<AudioDeviceIdentity> defaultInput() = 0;
    // The device's own rate and channel count, or none when there is no such device.
    virtual std::optional<InputFormat> inputFormat(const AudioDeviceIdentity& device) = 0;

    // Opens the input stream on the device at `rateHz` with the first `channels` channels and
    // at most `maxFrames` frames per callback, closing any open one first.
    virtual DeviceStatus open(const AudioDeviceIdentity& device, double rateHz, std::uint32_t channels,
                              std::uint32_t maxFrames, InputCallback callback, void* context) = 0;
    virtual DeviceStatus start() = 0;
    // Stops and closes the stream; after it returns the callback is not running.
    virtual DeviceStatus close() = 0;

    // Of the open input stream, at its rate; zero when none is open.
    virtual DeviceLatency inputLatency() const = 0;
    // Of the system's default output device as it plays, at its rate; zero when unknown.
    virtual DeviceLatency outputLatency() = 0;
};

} // namespace quorl::platform
