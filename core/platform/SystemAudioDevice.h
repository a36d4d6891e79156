#pragma once

#include <memory>

#include "core/platform/IAudioDevice.h"
#include "core/platform/NullAudioDevice.h"
#include "core/platform/RtAudioDevice.h"

namespace quorl::platform {

// The engine's device in normal use: the system's sound through RtAudio, or the null device
// while the system lists no output device at all (headless machines, CI). A device that exists
// but will not open at 48000 Hz fails with its status instead of going silent. When a sound
// device appears later, the default output changes from the null device to it and the engine
// follows.
class SystemAudioDevice final : public IAudioDevice {
public:
    SystemAudioDevice();
    ~SystemAudioDevice() override;

    std::optional<AudioDeviceIdentity> defaultOutput() override;
    std::optional<AudioDeviceIdentity> defaultInput() override { return real_->defaultInput(); }
    DeviceStatus open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames, RenderCallback callback,
                      void* context) override;
    DeviceStatus start() override { return active().start(); }
    DeviceStatus stop() override { return active().stop(); }
    DeviceStatus abort() override { return active().abort(); }
    DeviceStatus close() override;
    std::uint32_t bufferFrames() const override { return active().bufferFrames(); }
    std::uint32_t latencyFrames() const override { return active().latencyFrames(); }
    double nominalRateHz() const override { return active().nominalRateHz(); }
    bool alive() const override { return active().alive(); }
    std::string name() const override { return active().name(); }
    int callbackPriority() const override { return active().callbackPriority(); }
    DeviceEvents poll() override;
    void mayRest() noexcept override { active().mayRest(); }

private:
    IAudioDevice& active() const noexcept { return usingNull_ ? static_cast<IAudioDevice&>(*null_) : *real_; }

    std::unique_ptr<RtAudioDevice> real_;
    std::unique_ptr<NullAudioDevice> null_;
    bool usingNull_ = false;
    std::optional<AudioDeviceIdentity> lastDefault_;
};

} // namespace quorl::platform
