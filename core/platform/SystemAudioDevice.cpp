#include "core/platform/SystemAudioDevice.h"

#include "core/platform/AudioLog.h"

namespace quorl::platform {

SystemAudioDevice::SystemAudioDevice()
    : real_(std::make_unique<RtAudioDevice>()), null_(std::make_unique<NullAudioDevice>()) {}

SystemAudioDevice::~SystemAudioDevice() { close(); }

std::optional<AudioDeviceIdentity> SystemAudioDevice::defaultOutput() {
    std::optional<AudioDeviceIdentity> device = real_->defaultOutput();
    if (!device) device = NullAudioDevice::identity();
    lastDefault_ = device;
    return device;
}

DeviceStatus SystemAudioDevice::open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames,
                                     RenderCallback callback, void* context) {
    close();
    usingNull_ = device == NullAudioDevice::identity();
    // The null device is chosen only when the system lists no output: the one line a start
    // without a sound card prints.
    if (usingNull_) audio_log::noDevice();
    return active().open(device, bufferFrames, callback, context);
}

DeviceStatus SystemAudioDevice::close() {
    const DeviceStatus a = real_->close();
    const DeviceStatus b = null_->close();
    return a != device_status::kOk ? a : b;
}

DeviceEvents SystemAudioDevice::poll() {
    DeviceEvents events = real_->poll();
    if (usingNull_) {
        events.deviceGone = false;  // about no stream of ours
        events.rateChanged = false;
    }
    const std::optional<AudioDeviceIdentity> before = lastDefault_;
    if (before && defaultOutput() != before) events.defaultOutputChanged = true;
    return events;
}

} // namespace quorl::platform
