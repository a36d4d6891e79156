#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/IAudioDevice.h"
#include "core/platform/IAudioInputDevice.h"

namespace quorl::platform {

// A back-end that tests drive: the test pumps blocks through the render callback on its own
// thread, and scripts the default device, rate changes, vanishing devices and open failures.
// pump() and the stream operations share one mutex, so stopping a stream waits for a block in
// progress, as a real device does. Nothing is clocked: an unpumped device looks stalled.
class ScriptedAudioDevice final : public IAudioDevice {
public:
    static constexpr const char* kApi = "scripted";

    // Starts with one device "Scripted output" as the default output and no input.
    ScriptedAudioDevice();

    // [any-thread] Script. A new default output (or none) is reported by the next poll.
    void setDefaultOutput(std::optional<AudioDeviceIdentity> device);
    void setDefaultInput(std::optional<AudioDeviceIdentity> device);
    void emitRateChange();
    void emitDeviceGone();  // also makes the open device not alive
    void failNextOpen(DeviceStatus status);
    void failNextStart(DeviceStatus status);
    void setBufferFrames(std::uint32_t frames);
    void setLatencyFrames(std::uint32_t frames);

    // [any-thread] One block of `frames` through the callback when the stream runs: the output
    // is kept in lastLeft/lastRight and appended to the recording. Returns the callback's
    // status, or none when the stream is not running.
    std::optional<int> pump(std::uint32_t frames);
    // [any-thread] A block with other buffers (a status test): `buffers` is given as it is.
    std::optional<int> pumpWith(std::uint32_t frames, const AudioBufferList& buffers);
    // [any-thread] Skips frames as a device underrun would: the next block's sample time jumps.
    void skipFrames(std::uint32_t frames);

    // Its input side: the scripted default input, opened through input(). The test pumps the
    // captured blocks; the rate, channel count, latency and name are scripted. The output
    // latency it reports is the output side's latency and buffer frames at 48000 Hz.
    class Input final : public IAudioInputDevice {
    public:
        explicit Input(ScriptedAudioDevice& owner) : owner_(owner) {}
        std::optional<AudioDeviceIdentity> defaultInput() override { return owner_.defaultInput(); }
        std::optional<InputFormat> inputFormat(const AudioDeviceIdentity& device) override;
        DeviceStatus open(const AudioDeviceIdentity& device, double rateHz, std::uint32_t channels,
                          std::uint32_t maxFrames, InputCallback callback, void* context) override;
        DeviceStatus start() override;
        DeviceStatus close() override;
        DeviceLatency inputLatency() const override;
        DeviceLatency outputLatency() override;

    private:
        ScriptedAudioDevice& owner_;
    };
    Input& input() noexcept { return input_; }

    // [any-thread] Script of the input side: the device's own format (what inputFormat
    // reports for the default input), its latency figures in its own frames, and a status the
    // next input open fails with.
    void setInputFormat(InputFormat format);
    void setInputLatency(std::uint32_t latencyFrames, std::uint32_t safetyOffsetFrames, std::uint32_t bufferFrames);
    void failNextInputOpen(DeviceStatus status);
    // [any-thread] One captured block through the input callback when the input stream runs:
    // the buffers are the stream's channels (right is used for a second one, left again when
    // null). Returns the callback's status, or none when the input is not running.
    std::optional<int> pumpInput(const float* left, const float* right, std::uint32_t frames);
    // [any-thread] A block the device could not fill (no buffers), as a failed capture.
    std::optional<int> pumpFailedInput(std::uint32_t frames);
    // [any-thread] Frames the device discards: the next input block's sample time jumps.
    void skipInputFrames(std::uint32_t frames);
    bool inputRunning() const;
    // The rate and channel count the input stream was opened with.
    std::optional<InputFormat> openInputFormat() const;

    // [any-thread] Inspection.
    std::vector<float> recordedLeft() const;
    std::vector<float> recordedRight() const;
    void clearRecording();
    bool started() const;
    bool isOpen() const;
    std::uint32_t openCount() const;
    std::optional<AudioDeviceIdentity> openDevice() const;

    // IAudioDevice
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
    int callbackPriority() const override { return 0; }
    DeviceEvents poll() override;

private:
    mutable std::mutex mutex_;
    std::optional<AudioDeviceIdentity> defaultOutput_;
    std::optional<AudioDeviceIdentity> defaultInput_;
    std::optional<AudioDeviceIdentity> open_;
    DeviceEvents pending_{};
    DeviceStatus failOpen_ = 0;
    DeviceStatus failStart_ = 0;
    std::uint32_t bufferFrames_ = 512;
    std::uint32_t latencyFrames_ = 0;
    bool started_ = false;
    bool alive_ = false;
    std::uint32_t openCount_ = 0;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    double sampleTime_ = 0.0;
    std::vector<float> blockLeft_;
    std::vector<float> blockRight_;
    std::vector<float> recordedLeft_;
    std::vector<float> recordedRight_;

    Input input_{*this};
    InputFormat inputFormat_{48000.0, 2};
    std::uint32_t inputLatency_ = 0;
    std::uint32_t inputSafetyOffset_ = 0;
    std::uint32_t inputBuffer_ = 512;
    DeviceStatus failInputOpen_ = 0;
    std::optional<InputFormat> inputOpen_;
    bool inputStarted_ = false;
    InputCallback inputCallback_ = nullptr;
    void* inputContext_ = nullptr;
    double inputSampleTime_ = 0.0;
};

} // namespace quorl::platform
