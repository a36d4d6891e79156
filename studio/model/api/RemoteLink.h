#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "studio/model/api/APILink.h"

namespace quorl::remotelink {
class Connection;
class LineChannel;
} // namespace quorl::remotelink

namespace quorl::studio {

// A paired remote's API channel as the API server writes to it: each message one line on the
// remote's line channel, the backlog the channel's unsent bytes, the end a cancel of its
// connection. Main thread.
class RemoteLink final : public APILink {
public:
    explicit RemoteLink(std::shared_ptr<remotelink::LineChannel> channel) : channel_(std::move(channel)) {}

    std::size_t backlog() const override;
    void send(std::string_view message) override;
    void cancel() override;

    const std::shared_ptr<remotelink::LineChannel>& channel() const { return channel_; }

    // How the remote is linked, by the interface its connection came in on: the loopback
    // interface (the USB relay; v4-mapped 127/8 included) "USB", a wireless interface "Wi-Fi",
    // an Ethernet one "Wired", anything else "Network".
    static std::string linkName(const remotelink::Connection& connection);

private:
    std::shared_ptr<remotelink::LineChannel> channel_;
};

} // namespace quorl::studio
