#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/IAudioDevice.h"

namespace quorl::platform {

// The output of a machine without sound: a timer thread calls the render callback once per
// buffer period, sleeping to absolute deadlines on the monotonic clock so the pace does not
// drift, and discards what it renders. When a block overruns its period the next deadline is
// moved to now and the skipped frames count as a gap in the sample time.
class NullAudioDevice final : public IAudioDevice {
public:
    static constexpr const char* kApi = "null";
    static constexpr const char* kName = "No audio output";
    static constexpr int kPriority = 70;
    static constexpr std::uint32_t kDefaultFrames = 512;

    NullAudioDevice() = default;
    ~NullAudioDevice() override;

    static AudioDeviceIdentity identity() { return AudioDeviceIdentity{kApi, kName}; }

    // [any-thread] Blocks the timer thread has rendered since the stream was opened.
    std::uint64_t blocksRendered() const noexcept { return blocks_.load(std::memory_order_relaxed); }

    std::optional<AudioDeviceIdentity> defaultOutput() override { return identity(); }
    std::optional<AudioDeviceIdentity> defaultInput() override { return std::nullopt; }
    DeviceStatus open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames, RenderCallback callback,
                      void* context) override;
    DeviceStatus start() override;
    DeviceStatus stop() override;
    DeviceStatus abort() override { return stop(); }
    DeviceStatus close() override;
    std::uint32_t bufferFrames() const override { return open_ ? frames_ : 0; }
    std::uint32_t latencyFrames() const override { return 0; }
    double nominalRateHz() const override { return open_ ? kSampleRateHz : 0.0; }
    bool alive() const override { return open_; }
    std::string name() const override { return open_ ? kName : ""; }
    int callbackPriority() const override { return kPriority; }
    DeviceEvents poll() override { return {}; }

private:
    void timerMain() noexcept;

    bool open_ = false;
    std::uint32_t frames_ = kDefaultFrames;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};  // release by the owner, acquire by the timer thread
    std::atomic<std::uint64_t> blocks_{0};
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace quorl::platform
