#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/AudioBufferList.h"
#include "core/platform/AudioDeviceIdentity.h"
#include "core/platform/DeviceEvents.h"
#include "core/platform/DeviceStatus.h"
#include "core/realtime/RenderTimeStamp.h"

namespace quorl::platform {

// [audio-thread] The render callback a back-end calls once per block on its callback thread.
// Returns 0 or a status; a non-zero status is the engine's to report, the stream carries on.
using RenderCallback = int (*)(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                               const AudioBufferList& buffers) noexcept;

// One audio system back-end holding at most one output stream: 48000 Hz, two channels of
// 32-bit float, non-interleaved. Every operation answers a status and never throws.
//
// [control-thread] Not thread-safe: the owner serialises every call (the output engine holds
// its device mutex around each one). Only the render callback runs on another thread.
class IAudioDevice {
public:
    static constexpr double kSampleRateHz = 48000.0;
    static constexpr std::uint32_t kChannels = 2;
    static constexpr std::uint32_t kMaxFrames = 4096;

    virtual ~IAudioDevice() = default;

    // The system's default output and input devices now, or none.
    virtual std::optional<AudioDeviceIdentity> defaultOutput() = 0;
    virtual std::optional<AudioDeviceIdentity> defaultInput() = 0;

    // Opens the output stream on the device, closing any open one first. `bufferFrames` is the
    // wish (0: the device's choice); the result is read with bufferFrames() afterwards.
    virtual DeviceStatus open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames,
                              RenderCallback callback, void* context) = 0;
    virtual DeviceStatus start() = 0;
    // Plays out what is queued, then stops; may wait for the device.
    virtual DeviceStatus stop() = 0;
    // Stops at once, dropping what is queued; never waits for a stalled device.
    virtual DeviceStatus abort() = 0;
    virtual DeviceStatus close() = 0;

    // Of the open stream; 0 (or empty) when none is open.
    virtual std::uint32_t bufferFrames() const = 0;
    virtual std::uint32_t latencyFrames() const = 0;
    virtual std::uint32_t safetyOffsetFrames() const { return 0; }
    virtual double nominalRateHz() const = 0;
    virtual bool alive() const = 0;
    virtual std::string name() const = 0;

    // The SCHED_FIFO priority the callback thread asks for, 0 for normal scheduling. Render
    // threads ask for the same, so they share the callback's deadline.
    virtual int callbackPriority() const = 0;

    // What changed since the last poll.
    virtual DeviceEvents poll() = 0;

    // [audio-thread] Said from within the render callback: the output is silent and stays so
    // until `RenderWake` is poked, so the device may stop calling back until then. Devices
    // that play to a listener carry on.
    virtual void mayRest() noexcept {}
};

} // namespace quorl::platform
