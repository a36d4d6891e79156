#pragma once

#include "remotelink/transport/Connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorl::remotelink {

struct TlsCore;

// A connection of the link over TCP and TLS 1.2 with pre-shared keys (one cipher suite, no
// certificates, tickets, renegotiation or resumption). The reactor thread does every socket and
// TLS call; this object only hands work to it. Dropping the last reference cancels it.
class TlsConnection final : public Connection {
public:
    // An outgoing connection to `host` (a numeric address or a name) and `port`, offering the
    // first key of the parameters.
    static std::shared_ptr<TlsConnection> connect(std::string host, std::uint16_t port,
                                                  ConnectionParameters parameters);
    // An accepted socket (taken over, closed with the connection), answering with the keys of
    // the parameters. Used by the listener.
    static std::shared_ptr<TlsConnection> accepted(int fd, ConnectionParameters parameters);

    ~TlsConnection() override;

    ConnectionState state() const override;
    void setStateHandler(StateHandler handler) override;
    void start(std::shared_ptr<IQueue> queue) override;
    void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) override;
    void send(Bytes bytes, SendCompletion completion) override;
    void cancel() override;
    std::optional<SessionSecret> sessionSecret() const override;
    std::optional<sockaddr_storage> localAddress() const override;

    // [any-thread] The negotiated cipher suite's number once ready (0 before).
    std::uint16_t cipherSuite() const;
    // [any-thread] Whether the session was resumed from an earlier one (never, by design).
    bool resumed() const;

    explicit TlsConnection(std::shared_ptr<TlsCore> core);

private:
    std::shared_ptr<TlsCore> core_;
};

// Applies the link's TCP options to a socket: no delay, keep-alive probing after 2 s idle every
// 1 s with 3 probes, and a 5 s limit on unacknowledged data; with `interactiveVoice`, the
// interactive-voice service class (DSCP 46) as well.
void applyLinkSocketOptions(int fd, bool interactiveVoice = false);

} // namespace quorl::remotelink
