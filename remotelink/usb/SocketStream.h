#pragma once

#include "remotelink/transport/IQueue.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace quorl::remotelink {

// One plain stream socket (TCP or Unix) whose readiness to read is reported on an owner's
// queue: the reactor thread only notices, the queue does every read and write. Used by the USB
// path, whose relays move bytes without TLS of their own. Closing removes the socket from the
// reactor before the descriptor is closed, so its number is never watched after reuse.
class SocketStream : public std::enable_shared_from_this<SocketStream> {
public:
    enum class Read { data, wouldBlock, ended };
    struct ReadResult {
        Read kind = Read::ended;
        std::size_t size = 0;
    };

    // Takes over `fd` (closed with the stream) and makes it non-blocking.
    static std::shared_ptr<SocketStream> adopt(int fd, std::shared_ptr<IQueue> queue);
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // [owner-queue] Called on the queue whenever bytes (or the end, or a connection to accept)
    // may be there; at most one call is pending at a time. The handler reads until
    // `wouldBlock`, since readiness is reported once per arrival. The first call starts
    // watching; a later one replaces the handler and runs it once for what already waits.
    void watch(std::function<void()> readable);
    // [owner-queue] Whether the peer ended its side, without taking any byte: false while bytes
    // or nothing wait.
    bool peekEnded();
    // [owner-queue] One waiting connection of a listening socket, or -1 when none waits.
    int accept();
    // [owner-queue] One read of at most `size` bytes.
    ReadResult read(std::uint8_t* into, std::size_t size);
    // [owner-queue] Writes every byte, waiting while the peer's buffer is full, but never longer
    // than `limit` without progress; false on an error, a closed peer or the limit.
    bool writeAll(const std::uint8_t* bytes, std::size_t size,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // [any-thread] Ends both directions at once: a blocked peer or read of ours wakes.
    void shutdown();
    // [owner-queue] Stops watching and closes the socket; idempotent.
    void close();
    bool isClosed() const;
    // The local port of a TCP socket (0 otherwise).
    std::uint16_t localPort() const;

    const std::shared_ptr<IQueue>& queue() const { return queue_; }

    SocketStream(int fd, std::shared_ptr<IQueue> queue);

private:
    void notify();

    mutable std::mutex mutex_;
    int fd_;
    const std::shared_ptr<IQueue> queue_;
    std::function<void()> readable_;
    bool pending_ = false;
    bool watching_ = false;
};

// A TCP connection to 127.0.0.1 at `port` (-1 when refused or failed); blocking until made,
// which on the loopback interface is at once.
int connectLoopback(std::uint16_t port);
// A TCP socket listening on 127.0.0.1 at `port` (0 for any free one); -1 when it failed, with
// errno kept.
int listenLoopback(std::uint16_t port, int backlog = 16);

} // namespace quorl::remotelink
