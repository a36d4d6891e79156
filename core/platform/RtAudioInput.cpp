/*
 * Joins an input device to a take writer. `open` picks the format, sets the fields the callback
 * reads and starts the stream; from then on the device calls `capture`, which passes each block to
 * `captureBlock` to raise the peak and queue samples or gaps. The control thread and the callback
 * meet in the atomic `peak_` and in the writer.
 */
#include "core/platform/RtAudioInput.h"

#include <algorithm>
#include <cmath>

#include "core/platform/RtAudioInputDevice.h"

namespace quorl::platform {

namespace {

double shareAt48k(const DeviceLatency& latency) noexcept {
    if (!std::isfinite(latency.rateHz) || latency.rateHz <= 0.0) return 0.0;
    return static_cast<double>(latency.frames()) * RtAudioInput::kTimelineRateHz / latency.rateHz;
}

// At most `limit` bytes of `name`, never ending inside a UTF-8 sequence.
std::string truncatedUtf8(std::string name, std::size_t limit) {
    if (name.size() <= limit) return name;
    // name[end] is the first byte cut off: while it continues a sequence, the cut moves back to
    // that sequence's lead byte. With a limit of 255 and a two-byte character at bytes 254 and
    // 255, 254 bytes remain.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) --end;
    name.resize(end);
    return name;
}

} // namespace

RtAudioInput::RtAudioInput() : owned_(std::make_unique<RtAudioInputDevice>()), device_(*owned_) {}

RtAudioInput::RtAudioInput(IAudioInputDevice& device) : device_(device) {}

RtAudioInput::~RtAudioInput() {
    // `close` does not end a take, so it is finished here first.
    writer_.finish();
    close();
}

std::uint64_t RtAudioInput::roundTripFrames(const DeviceLatency& input, const DeviceLatency& output) noexcept {
    return static_cast<std::uint64_t>(std::llround(shareAt48k(input) + shareAt48k(output)));
}

DeviceStatus RtAudioInput::open() {
    if (open_) return device_status::kOk;
    const std::optional<AudioDeviceIdentity> device = device_.defaultInput();
    if (!device) return device_status::kBadDevice;
    const std::optional<InputFormat> format = device_.inputFormat(*device);
    if (!format) return device_status::kBadDevice;
    if (!std::isfinite(format->rateHz) || format->rateHz <= 0.0 || format->channels == 0) {
        return device_status::kInvalidParameter;
    }
    // Set before the stream starts: the callback reads the channel count.
    const double previousRate = sampleRate_;
    const std::uint32_t previousChannels = channels_;
    sampleRate_ = format->rateHz;
    channels_ = std::min<std::uint32_t>(format->channels, 2);
    // Negative means no block has come yet: the first block's time sets the start and is not taken
    // for a gap.
    nextSampleTime_ = -1.0;
    DeviceStatus status =
        device_.open(*device, sampleRate_, channels_, kMaxFrames, &RtAudioInput::capture, this);
    if (status == device_status::kOk) status = device_.start();
    if (status != device_status::kOk) {
        // Our own `close` would return at once while `open_` is false, so the device is closed
        // directly.
        device_.close();
        sampleRate_ = previousRate;
        channels_ = previousChannels;
        return status;
    }
    latencyFrames_ = roundTripFrames(device_.inputLatency(), device_.outputLatency());
    deviceName_ = device->name.empty() ? std::string("Input") : truncatedUtf8(device->name, kMaxNameBytes);
    open_ = true;
    return device_status::kOk;
}

void RtAudioInput::close() {
    if (!open_) return;
    device_.close();
    open_ = false;
}

bool RtAudioInput::startTake(const std::filesystem::path& path, std::string& error) {
    if (!open_) {
        error = "No input device is open";
        return false;
    }
    return writer_.start(path, sampleRate_, channels_, error);
}

std::uint64_t RtAudioInput::finishTake() { return writer_.finish(); }

int RtAudioInput::capture(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                            const AudioBufferList& input) noexcept {
    return static_cast<RtAudioInput*>(context)->captureBlock(time, frames, input);
}

int RtAudioInput::captureBlock(const realtime::RenderTimeStamp& time, std::uint32_t frames,
                                 const AudioBufferList& input) noexcept {
    // Frames the device discarded before this block: the take keeps their place as silence.
    if (time.sampleTimeValid != 0 && std::isfinite(time.sampleTime)) {
        // After 512 frames at time 1000 the next block is due at 1512; one that starts at 2024
        // means 512 lost frames. The cap keeps the count within 32 bits.
        if (nextSampleTime_ >= 0.0 && time.sampleTime > nextSampleTime_) {
            const double lost = std::min(time.sampleTime - nextSampleTime_, 4294967295.0);
            writer_.pushLost(static_cast<std::uint32_t>(std::llround(lost)));
        }
        nextSampleTime_ = time.sampleTime + frames;
    }
    // nextSampleTime_ has already moved past this block, so its frames are counted as lost here
    // once and not again as a gap before the next one.
    if (frames > kMaxFrames || input.count == 0 || input.data[0] == nullptr) {
        writer_.pushLost(frames);
        return device_status::kInvalidParameter;
    }
    const float* left = input.data[0];
    const float* right = channels_ == 2 && input.count >= 2 ? input.data[1] : nullptr;
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(left[i]));
    if (right != nullptr) {
        for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(right[i]));
    }
    // The stored peak only grows until it is taken.
    float stored = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads `stored`, so the loop ends when this peak is in or a larger one is
    // already there.
    while (peak > stored && !peak_.compare_exchange_weak(stored, peak, std::memory_order_relaxed)) {
    }
    writer_.push(left, right, frames);
    return device_status::kOk;
}

} // namespace quorl::platform
