#pragma once

#include "remotelink/transport/Connection.h"
#include "remotelink/transport/IQueue.h"
#include "remotelink/transport/RemoteError.h"
#include "remotelink/wire/RemoteWire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorl::remotelink {

struct ListenerCore;

// Accepts TCP connections of the link and hands each, not yet started, to the owner's queue.
// Each accepted connection keeps the key table current when it arrived: changing the keys makes
// a new generation for later arrivals only.
class Listener {
public:
    using NewConnection = std::function<void(std::shared_ptr<Connection>)>;

    Listener(ConnectionParameters parameters, std::shared_ptr<IQueue> queue);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // [owner-queue] Set before `listen`.
    void setNewConnectionHandler(NewConnection handler);
    // Binds and listens on `address` ("127.0.0.1", "::", …) and `port` (0 for any free one).
    std::optional<RemoteError> listen(const std::string& address, std::uint16_t port);
    // The bound port; 0 before `listen` succeeded.
    std::uint16_t port() const;
    // [any-thread] Offers `parameters` to connections accepted from now on.
    void setParameters(ConnectionParameters parameters);
    // [any-thread] Stops accepting and waits until the socket is closed (the port is free again
    // when this returns); connections already handed over go on.
    void cancel();

private:
    std::shared_ptr<ListenerCore> core_;
};

} // namespace quorl::remotelink
