#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "remotelink/messages/PerformanceFrame.h"
#include "remotelink/transport/IQueue.h"
#include "remotelink/wire/Bytes.h"
#include "studio/model/remote/RemoteDevice.h"

namespace quorl::remotelink {
class Connection;
}

namespace quorl::studio {

struct RemoteLiveSink;

// The studio's end of one live-performance stream from a paired remote: it decodes the frames,
// plays notes and controllers into the engine's live input through the session's live sink,
// keeps the notes it started and ends them on silence, panic or disconnect, answers pings,
// honours a steady delay, tells the phone why nothing sounds, and hands each played event to
// the recording. Every step runs on the one performance queue shared by all streams.
class RemotePerformance : public std::enable_shared_from_this<RemotePerformance> {
public:
    using Access = RemoteDevice::Access;
    struct Captured {
        std::string track;
        int channel = 0;
        int pitch = 0;
        int velocity = 0;
        bool on = false;
        std::optional<int> controller;
        int value = 0;
        std::uint64_t ageNanos = 0;
        bool operator==(const Captured&) const = default;
    };
    // [performance-queue]
    using Capture = std::function<void(const Captured&)>;
    using Ended = std::function<void()>;
    // The engine call; the sink's own unless a test records it.
    using Send = std::function<int(const std::string& track, int channel, int pitch, int velocity, bool on,
                                   std::optional<int> controller, int value)>;

    static constexpr std::chrono::nanoseconds horizon{250'000'000};
    static constexpr std::chrono::nanoseconds ageLimit{500'000'000};
    static constexpr std::chrono::nanoseconds watchdogInterval{250'000'000};
    static constexpr std::chrono::nanoseconds silence{1'000'000'000};
    static constexpr std::chrono::nanoseconds statusInterval{1'000'000'000};
    static constexpr std::size_t receiveSize = 16384;

    // The process's performance queue, "quorl.remote.performance".
    static std::shared_ptr<remotelink::IQueue> sharedQueue();

    // `device` tags the stream, so that a forgotten or demoted remote's streams can be ended.
    static std::shared_ptr<RemotePerformance> make(std::shared_ptr<remotelink::Connection> connection,
                                                   RemoteLiveSink& sink, Access access, std::string device,
                                                   Capture capture, Ended ended, remotelink::Bytes leftover,
                                                   std::shared_ptr<remotelink::IQueue> queue = nullptr,
                                                   Send send = {});

    // [any-thread] Acknowledges, starts the watchdog, plays the leftover frames and reads on.
    void start();
    // [any-thread] Ends the stream on its queue: held notes end first, then `ended` runs once.
    void finish();

    const std::string& device() const { return device_; }

    RemotePerformance(std::shared_ptr<remotelink::Connection> connection, RemoteLiveSink& sink, Access access,
                      std::string device, Capture capture, Ended ended, remotelink::Bytes leftover,
                      std::shared_ptr<remotelink::IQueue> queue, Send send);

private:
    struct Scheduled {
        std::chrono::nanoseconds due;
        remotelink::PerformanceFrame frame;
    };

    void end();
    void receive();
    void handle(const std::vector<remotelink::PerformanceFrame>& frames);
    void play(const remotelink::PerformanceFrame& frame, std::chrono::nanoseconds now);
    void drain(int key);
    void apply(const remotelink::PerformanceFrame& frame);
    std::optional<std::string> allowedTrack();
    void report(remotelink::PerformanceStatus status);
    void releaseAll();
    void tick();
    void sendBytes(remotelink::Bytes bytes);
    std::chrono::nanoseconds now() const { return queue_->now(); }

    const std::shared_ptr<remotelink::Connection> connection_;
    RemoteLiveSink& sink_;
    const Access access_;
    const std::string device_;
    const Capture capture_;
    const Ended ended_;
    const std::shared_ptr<remotelink::IQueue> queue_;
    const Send send_;

    // Performance queue only:
    remotelink::Bytes inbound_;
    std::optional<std::string> target_;
    bool steady_ = false;
    std::chrono::nanoseconds delay_{0};
    std::chrono::nanoseconds lastFrame_{0};
    std::map<int, std::string> held_; // channel × 256 + pitch → the track it sounds on
    // Events of a key scheduled and not yet applied, in arrival order: a later event of the key
    // waits for them even when its own stamp would make it due earlier.
    std::map<int, std::deque<Scheduled>> scheduled_;
    remotelink::IQueue::TimerId watchdog_ = 0;
    std::optional<std::pair<remotelink::PerformanceStatus, std::chrono::nanoseconds>> lastStatus_;
    bool closed_ = false;
    bool started_ = false;
};

} // namespace quorl::studio
