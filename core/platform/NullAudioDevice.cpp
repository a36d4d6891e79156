#include "core/platform/NullAudioDevice.h"

#include <time.h>

#include <cerrno>

#include <algorithm>

#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"
#include "core/realtime/RenderWake.h"

namespace quorl::platform {

NullAudioDevice::~NullAudioDevice() { close(); }

DeviceStatus NullAudioDevice::open(const AudioDeviceIdentity& device, std::uint32_t bufferFrames,
                                   RenderCallback callback, void* context) {
    close();
    if (callback == nullptr) return device_status::kInvalidParameter;
    if (device != identity()) return device_status::kBadDevice;
    frames_ = bufferFrames == 0 ? kDefaultFrames : std::clamp<std::uint32_t>(bufferFrames, 32, kMaxFrames);
    left_.assign(frames_, 0.0f);
    right_.assign(frames_, 0.0f);
    callback_ = callback;
    context_ = context;
    blocks_.store(0, std::memory_order_relaxed);
    open_ = true;
    return device_status::kOk;
}

DeviceStatus NullAudioDevice::start() {
    if (!open_) return device_status::kNotOpen;
    if (running_.load(std::memory_order_acquire)) return device_status::kOk;
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this] { timerMain(); });
    } catch (...) {
        running_.store(false, std::memory_order_release);
        return device_status::kThreadError;
    }
    return device_status::kOk;
}

DeviceStatus NullAudioDevice::stop() {
    if (!open_) return device_status::kNotOpen;
    running_.store(false, std::memory_order_release);
    realtime::RenderWake::poke();  // a resting thread wakes to see it should end
    if (thread_.joinable()) thread_.join();
    return device_status::kOk;
}

DeviceStatus NullAudioDevice::close() {
    if (!open_) return device_status::kOk;
    stop();
    open_ = false;
    callback_ = nullptr;
    context_ = nullptr;
    return device_status::kOk;
}

void NullAudioDevice::timerMain() noexcept {
    realtime::nameThisThread("Quorl null out");
    realtime::requestRealtimePriority(kPriority);
    realtime::DenormalFlush flush;
    const std::uint64_t periodNs = static_cast<std::uint64_t>(frames_) * 1'000'000'000ull / 48000ull;
    std::uint64_t deadline = realtime::monotonicNanoseconds();
    double sampleTime = 0.0;
    AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = left_.data();
    buffers.data[1] = right_.data();
    while (running_.load(std::memory_order_acquire)) {
        const std::uint32_t seen = realtime::RenderWake::epoch();
        restAsked_ = false;
        const realtime::RenderTimeStamp time{1, sampleTime, realtime::monotonicNanoseconds()};
        callback_(context_, time, frames_, buffers);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        sampleTime += frames_;
        deadline += periodNs;
        if (restAsked_ && running_.load(std::memory_order_acquire)) {
            resting_.store(true, std::memory_order_release);
            realtime::RenderWake::waitPast(seen);
            resting_.store(false, std::memory_order_release);
            // Straight on with the block that takes what woke us. The sample time runs on from
            // where it stopped: the transport would count a jump as a gap in the device clock,
            // and nothing was lost.
            deadline = realtime::monotonicNanoseconds();
            continue;
        }
        const std::uint64_t now = realtime::monotonicNanoseconds();
        if (now > deadline + periodNs) {
            // Overran by more than a period: start again from now and let the sample time jump.
            const std::uint64_t late = (now - deadline) / periodNs;
            sampleTime += static_cast<double>(late * frames_);
            deadline += late * periodNs;
        }
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000ull);
        ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000ull);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }  // a signal: sleep again to the same deadline
    }
}

} // namespace quorl::platform
