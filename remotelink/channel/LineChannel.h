#pragma once

#include "remotelink/transport/Connection.h"
#include "remotelink/transport/IQueue.h"
#include "remotelink/transport/RemoteError.h"
#include "remotelink/wire/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::remotelink {

// Newline-terminated messages over one connection of the link: outgoing lines get their newline
// and are counted until sent, incoming bytes are split into lines with a limit on an unfinished
// one, the end is reported once, and the connection can be handed on with its unread bytes.
// Handlers run on the channel's queue and never under its lock, so they may call back in.
class LineChannel : public std::enable_shared_from_this<LineChannel> {
public:
    using ReadyHandler = std::function<void()>;
    using LineHandler = std::function<void(Bytes)>;
    using CloseHandler = std::function<void(std::optional<std::string>)>;

    // The most that may stay buffered without a newline once a read's complete lines are taken.
    static constexpr std::size_t maximumLine = 16777216;
    static constexpr std::size_t readSize = 262144;

    static std::shared_ptr<LineChannel> make(std::shared_ptr<Connection> connection, std::shared_ptr<IQueue> queue);

    // Takes over a connection that has not been started and starts it on the queue.
    void start(ReadyHandler ready, LineHandler line, CloseHandler closed);
    // Takes over a connection another owner brought to ready; reading begins at once.
    void adoptReady(LineHandler line, CloseHandler closed);

    // [any-thread] Sends the bytes and one newline.
    void send(Bytes bytes);
    void send(std::string_view text);
    // [any-thread] Sends a JSON object or array as one line (slashes unescaped, no whitespace);
    // throws std::invalid_argument, sending nothing, when it cannot be written as a line.
    void send(const nlohmann::json& value);
    // [any-thread] Bytes handed to the connection and not yet reported sent.
    std::size_t backlog() const;
    // [any-thread] Cancels the connection; the channel ends without a reason.
    void close();
    // [any-thread] Stops all delivery and returns every received byte not yet delivered.
    Bytes detach();

    const std::shared_ptr<Connection>& connection() const { return connection_; }
    const std::shared_ptr<IQueue>& queue() const { return queue_; }

    // The sentence shown to the user for a connection error.
    static std::string describe(const RemoteError& error);

    LineChannel(std::shared_ptr<Connection> connection, std::shared_ptr<IQueue> queue);

private:
    void installHandlers(LineHandler line, CloseHandler closed);
    void receiveNext();
    void consume(Bytes content);
    void finish(std::optional<std::string> reason);

    const std::shared_ptr<Connection> connection_;
    const std::shared_ptr<IQueue> queue_;

    mutable std::mutex lock_;
    std::size_t unsent_ = 0;
    // Received bytes from `head_` on are not yet delivered; `scanned_` is where the search for
    // the next newline resumes, so no byte is searched twice and the front is never erased
    // byte by byte.
    Bytes inbound_;
    std::size_t head_ = 0;
    std::size_t scanned_ = 0;
    bool closed_ = false;
    bool detached_ = false;
    LineHandler onLine_;
    CloseHandler onClose_;
};

} // namespace quorl::remotelink
