#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/IAudioDevice.h"

namespace quorl::platform {

// The system's sound through RtAudio (JACK, PulseAudio or ALSA, the first that lists a
// device). RtAudio's header stays in the .cpp file.
//
// Where RtAudio falls short, this back-end makes up for it:
// - Its default-device query probes every device, which is slow and would disturb the open
//   one: the default is probed at most every 2 s, the open device is never probed (its name
//   is known), and devices are matched by name, not by the index that shifts on hot-plug.
// - Its stream time is a counter of buffers: the back-end counts frames itself and counts an
//   underflow as a gap of one buffer, so the transport sees the break.
// - It does not resample on JACK or raw ALSA: the stream opens at 48000 Hz (ALSA through its
//   default device when that is the one asked for) or fails with kUnsupportedFormat.
// - It reports errors as exceptions or through a callback: both become statuses here.
// - It cannot report a change of the device's rate: rateChanged is never set; a device that
//   fails is reported as gone.
class RtAudioDevice final : public IAudioDevice {
public:
    static constexpr int kPriority = 70;

    RtAudioDevice();
    ~RtAudioDevice() override;

    // [control-thread] Whether RtAudio found an API with at least one output device.
    bool hasOutputDevices();

    std::optional<AudioDeviceIdentity> defaultOutput() override;
    std::optional<AudioDeviceIdentity> defaultInput() override;
    DeviceStatus open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames, RenderCallback callback,
                      void* context) override;
    DeviceStatus start() override;
    DeviceStatus stop() override;
    DeviceStatus abort() override;
    DeviceStatus close() override;
    std::uint32_t bufferFrames() const override;
    std::uint32_t latencyFrames() const override;
    double nominalRateHz() const override;
    bool alive() const override;
    std::string name() const override;
    int callbackPriority() const override { return kPriority; }
    DeviceEvents poll() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorl::platform
