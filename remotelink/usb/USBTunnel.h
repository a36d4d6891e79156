#pragma once

#include "remotelink/client/RemoteClient.h"
#include "remotelink/transport/IQueue.h"
#include "remotelink/usb/SocketStream.h"
#include "remotelink/wire/Bytes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::remotelink {

// The companion's end of one USB stream from the studio, after its preface named the computer:
// `open` makes a one-shot relay on the loopback interface, and the one local connection made to
// it (by the remote client, the pairing client or the performance link) is joined with the USB
// stream, so the studio's TLS runs through unchanged. All work runs on the listener's queue.
class USBTunnel : public std::enable_shared_from_this<USBTunnel> {
public:
    using Handler = std::function<void()>;
    struct Opened {
        std::optional<client::Endpoint> endpoint;
        std::optional<client::RemoteError> error; // kind "link"
    };

    static std::shared_ptr<USBTunnel> make(std::string macID, std::shared_ptr<SocketStream> connection,
                                           Bytes leftover, std::shared_ptr<IQueue> queue);

    const std::string& macID() const { return macID_; }
    const std::string& id() const { return id_; }

    // [any-thread] Makes the relay and reports its endpoint ("127.0.0.1" and a free port) on the
    // queue; `closed` runs once when the tunnel closes. A tunnel already closed (or closing
    // before the relay is made) reports the error "Closed" instead of waiting.
    void open(Handler closed, std::function<void(Opened)> done);
    // [any-thread] Ends the relay and both connections; then the closed handler and every end
    // handler run, once.
    void close();
    // [any-thread] Runs `handler` when the tunnel closes, or at once when it has.
    void onEnd(Handler handler);

    USBTunnel(std::string macID, std::shared_ptr<SocketStream> connection, Bytes leftover,
              std::shared_ptr<IQueue> queue);

private:
    void finish(); // [queue]
    void watchUSB();
    void accept();

    const std::string macID_;
    const std::string id_;
    const std::shared_ptr<SocketStream> connection_;
    const std::shared_ptr<IQueue> queue_;
    // Queue only:
    Bytes leftover_;
    std::shared_ptr<SocketStream> relay_;
    std::shared_ptr<SocketStream> local_;
    Handler closedHandler_;
    std::vector<Handler> endHandlers_;
    bool isClosed_ = false;
};

} // namespace quorl::remotelink
