#pragma once

#include <memory>

#include "core/platform/IAudioInputDevice.h"

namespace quorl::platform {

// The system's sound input through RtAudio: a second RtAudio stream of its own beside the
// output's, input only, on the API RtAudio picks first. RtAudio's header stays in the .cpp.
//
// - The stream opens at the device's preferred rate (ALSA's default device through its plug
//   layer); a device that will not run at that rate fails with kUnsupportedFormat.
// - RtAudio reports an input overflow as a flag: the back-end counts it as a lost buffer, so
//   the next block's sample time jumps by one buffer.
// - The latency is RtAudio's stream latency plus the buffer; the safety offset is 0. The
//   output share is that of the output stream an RtAudioDevice of this process has open on
//   the system's sound (at 48000 Hz), 0 while there is none: RtAudio names no latency for a
//   device without a stream.
class RtAudioInputDevice final : public IAudioInputDevice {
public:
    static constexpr int kPriority = 70;

    RtAudioInputDevice();
    ~RtAudioInputDevice() override;

    std::optional<AudioDeviceIdentity> defaultInput() override;
    std::optional<InputFormat> inputFormat(const AudioDeviceIdentity& device) override;
    DeviceStatus open(const AudioDeviceIdentity& device, double rateHz, std::uint32_t channels,
                      std::uint32_t maxFrames, InputCallback callback, void* context) override;
    DeviceStatus start() override;
    DeviceStatus close() override;
    DeviceLatency inputLatency() const override;
    DeviceLatency outputLatency() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorl::platform
