#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/media/TakeWriter.h"
#include "core/platform/DeviceStatus.h"
#include "core/platform/IAudioInputDevice.h"

namespace quorl::platform {

// Input capture: opens the system's default input device as an input-only stream at the
// device's own rate with min(channels, 2) channels, keeps a running input peak for the level
// display, and feeds the interface take's writer while a take records. It stays open between
// takes so the level can be shown. The take is written at the device's rate and channel
// count; `latencyFrames` is what aligns it with the timeline afterwards.
//
// A block the callback cannot capture (more than 8192 frames, buffers the device could not
// fill, or frames the device discarded before delivering) is counted in the take as dropped
// frames and written as silence of its length, so everything after it keeps its timing.
//
// [control-thread] open, close, startTake, finishTake and the read-outs; the owner serialises
// them. The capture runs on the device's callback thread.
class alignas(64) RtAudioInput {
public:
    static constexpr std::uint32_t kMaxFrames = 8192;
    static constexpr std::uint32_t kMaxNameBytes = 255;
    static constexpr double kTimelineRateHz = 48000.0;

    // Captures through the system's sound (RtAudio).
    RtAudioInput();
    // Captures through `device`, which must outlive this object (tests: the scripted device).
    explicit RtAudioInput(IAudioInputDevice& device);
    // Finishes a recording take, then closes.
    ~RtAudioInput();
    RtAudioInput(const RtAudioInput&) = delete;
    RtAudioInput& operator=(const RtAudioInput&) = delete;

    // Opens and starts the default input device; 0 at once when already open. kBadDevice when
    // the system has no input device, -50 when it reports no rate or no channels, else the
    // layer's status. A failure leaves the object closed.
    DeviceStatus open();
    // Stops and closes the stream. Does not finish a take: callers close only when none records.
    void close();

    // Starts the take writer on `path` at the open device's rate and channel count. False with
    // "No input device is open" when closed, or with the writer's text.
    bool startTake(const std::filesystem::path& path, std::string& error);
    // Finishes the take; its length in frames (dropped frames included), 0 when none recorded.
    std::uint64_t finishTake();

    bool isOpen() const noexcept { return open_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t channels() const noexcept { return channels_; }
    // The round trip (input plus default output) in frames at 48000 per second.
    std::uint64_t latencyFrames() const noexcept { return latencyFrames_; }
    const std::string& deviceName() const noexcept { return deviceName_; }
    // [any-thread] The largest magnitude since the last call; resets it to 0.
    float takePeak() noexcept { return peak_.exchange(0.0f, std::memory_order_relaxed); }
    // [any-thread] The take writer, for its read-outs.
    const media::TakeWriter& takeWriter() const noexcept { return writer_; }

    // Each device's latency converted to 48 kHz frames by its own rate, then added and
    // rounded. A rate that is not finite and positive counts that share as 0.
    static std::uint64_t roundTripFrames(const DeviceLatency& input, const DeviceLatency& output) noexcept;

private:
    static int capture(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                       const AudioBufferList& input) noexcept;
    int captureBlock(const realtime::RenderTimeStamp& time, std::uint32_t frames, const AudioBufferList& input) noexcept;

    std::unique_ptr<IAudioInputDevice> owned_;
    IAudioInputDevice& device_;
    bool open_ = false;
    double sampleRate_ = 48000.0;
    std::uint32_t channels_ = 1;
    std::uint64_t latencyFrames_ = 0;
    std::string deviceName_;
    // The callback thread's own: the sample time the next block should start at.
    double nextSampleTime_ = -1.0;
    std::atomic<float> peak_{0.0f};
    media::TakeWriter writer_;
};

} // namespace quorl::platform
