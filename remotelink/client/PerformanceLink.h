#pragma once

#include "remotelink/client/ClockSync.h"
#include "remotelink/client/RemoteClient.h"
#include "remotelink/messages/PerformanceFrame.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorl::remotelink::client {

// The companion's performance channel: proves the device key on its first line, waits for the
// studio's acknowledgement, then streams notes and controllers stamped on the studio's clock,
// which it learns from pings (eight a second for two seconds, then two a second, with a heartbeat
// between them so the studio hears something at least every 250 ms).
class PerformanceLink {
public:
    using StatusHandler = std::function<void(PerformanceStatus)>;
    using Closed = std::function<void(std::optional<std::string> reason)>;
    using Started = std::function<void(std::optional<RemoteError> error)>;

    static constexpr std::chrono::nanoseconds defaultTick = std::chrono::milliseconds(125);

    // Nothing is sent. Without a queue the link runs on the process's performance queue; `tick` is the
    // ping timer's period (tests drive it in virtual time).
    PerformanceLink(Endpoint endpoint, RemoteClient::Credentials credentials, bool peerToPeer,
                    std::shared_ptr<IQueue> queue = nullptr, std::chrono::nanoseconds tick = defaultTick);
    ~PerformanceLink();
    PerformanceLink(const PerformanceLink&) = delete;
    PerformanceLink& operator=(const PerformanceLink&) = delete;

    // `done` runs once on the link's queue: without an error once the studio acknowledged.
    void start(StatusHandler status, Closed closed, Started done);

    // [any-thread] Each is dropped before the acknowledgement and after the end.
    void note(int pitch, int velocity, bool on, int channel);
    void controller(int number, int value, int channel, int key);
    void target(const std::optional<std::string>& track);
    void timing(bool steady, int delayMs);
    void panic();

    // [any-thread] The studio's clock now, as estimated from the pongs.
    std::uint64_t now() const;
    ClockSync sync() const;
    void close();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace quorl::remotelink::client
