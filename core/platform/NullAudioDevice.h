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
//
// A callback that says `mayRest` puts the thread to sleep until `RenderWake` is poked; it then
// renders at once and its deadlines start again from then. The sample time goes on from where
// it stopped (a rest loses nothing). A poke during the block that asked for the rest cancels it.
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
    // [any-thread] Whether the timer thread sleeps until a poke.
    bool resting() const noexcept { return resting_.load(std::memory_order_acquire); }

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
    void mayRest() noexcept override { restAsked_ = true; }

private:
    void timerMain() noexcept;

    bool open_ = false;
    std::uint32_t frames_ = kDefaultFrames;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};  // release by the owner, acquire by the timer thread
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<bool> resting_{false};
    bool restAsked_ = false;  // timer thread only: set by the callback it runs
    std::vector<float> left_;
    std::vector<float> right_;
};

} // namespace quorl::platform
