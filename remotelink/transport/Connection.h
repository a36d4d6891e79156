#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/transport/RemoteError.h"
#include "remotelink/wire/Bytes.h"
#include "remotelink/wire/RemoteWire.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorl::remotelink {

enum class ConnectionState { setup, preparing, waiting, ready, failed, cancelled };

// One secured byte stream of the link. Every handler and completion runs on the queue given to
// `start`; none is called while a lock of the connection is held, so handlers may call back in.
class Connection {
public:
    using StateHandler = std::function<void(ConnectionState, std::optional<RemoteError>)>;
    // (content, complete: the peer ended its side, error)
    using ReceiveCompletion = std::function<void(Bytes, bool, std::optional<RemoteError>)>;
    using SendCompletion = std::function<void(std::optional<RemoteError>)>;

    virtual ~Connection() = default;

    // [any-thread] The last state delivered to the owner's queue.
    virtual ConnectionState state() const = 0;
    // [any-thread] Replaces the state handler; the next state change reaches the new one.
    virtual void setStateHandler(StateHandler handler) = 0;
    // [any-thread] Begins connecting or handshaking; callbacks go to `queue`. Only from setup.
    virtual void start(std::shared_ptr<IQueue> queue) = 0;
    // [any-thread] Completes once at least `minimum` (and at most `maximum`) bytes arrived, the
    // peer ended its side, or an error came.
    virtual void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) = 0;
    // [any-thread] Sends the bytes; the completion reports them processed or the error. Bytes
    // sent after a cancel complete with ECANCELED.
    virtual void send(Bytes bytes, SendCompletion completion) = 0;
    // [any-thread] Ends the connection: the state becomes cancelled, then pending operations
    // complete with ECANCELED.
    virtual void cancel() = 0;
    // [any-thread] The secret exported when the handshake finished; nothing before that.
    virtual std::optional<SessionSecret> sessionSecret() const = 0;
    // [any-thread] This end's socket address once secured (which interface the peer came in
    // on); nothing before that or without a socket.
    virtual std::optional<sockaddr_storage> localAddress() const { return std::nullopt; }
};

} // namespace quorl::remotelink
