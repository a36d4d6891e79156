/*
 * Cuts a connection's byte stream into lines and hands each to the owner's handler. Once start or
 * adoptReady has installed the handlers, every completed read feeds consume and then asks for the
 * next, until the stream ends, fails or is detached. One lock guards the buffer, the counters, the
 * flags and the handlers, and it is released before the connection is called. Callbacks given to
 * the connection hold weak pointers, so a pending one does not keep the channel alive.
 */
#include "remotelink/channel/LineChannel.h"

#include <nlohmann/json.hpp>

#include <openssl/sslerr.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorl::remotelink {

// The channel must be owned by a shared pointer: without one weak_from_this is empty, and the
// callbacks would return without doing anything.
std::shared_ptr<LineChannel> LineChannel::make(std::shared_ptr<Connection> connection, std::shared_ptr<IQueue> queue) {
    return std::make_shared<LineChannel>(std::move(connection), std::move(queue));
}

LineChannel::LineChannel(std::shared_ptr<Connection> connection, std::shared_ptr<IQueue> queue)
    : connection_(std::move(connection)), queue_(std::move(queue)) {}

void LineChannel::installHandlers(LineHandler line, CloseHandler closed) {
    std::lock_guard lock(lock_);
    onLine_ = std::move(line);
    onClose_ = std::move(closed);
}

void LineChannel::start(ReadyHandler ready, LineHandler line, CloseHandler closed) {
    // Installed before the connection can report anything, so an early failure still finds its
    // close handler.
    installHandlers(std::move(line), std::move(closed));
    std::weak_ptr<LineChannel> weak = weak_from_this();
    connection_->setStateHandler([weak, ready = std::move(ready)](ConnectionState state, std::optional<RemoteError> error) {
        const auto self = weak.lock();
        if (!self) return;
        switch (state) {
        // Before ready, waiting ends the channel just as failure does, so the owner hears of it
        // instead of being left without an answer.
        case ConnectionState::waiting:
        case ConnectionState::failed:
            self->finish(error ? std::optional<std::string>(describe(*error)) : std::nullopt);
            break;
        case ConnectionState::ready:
            // Runs before the first read is requested, so the owner's setup comes ahead of any
            // line.
            if (ready) ready();
            self->receiveNext();
            break;
        case ConnectionState::cancelled:
            self->finish(std::nullopt);
            break;
        case ConnectionState::setup:
        case ConnectionState::preparing:
            break;
        }
    });
    // A connection already past setup is not started a second time.
    if (connection_->state() == ConnectionState::setup) connection_->start(queue_);
}

void LineChannel::adoptReady(LineHandler line, CloseHandler closed) {
    installHandlers(std::move(line), std::move(closed));
    std::weak_ptr<LineChannel> weak = weak_from_this();
    connection_->setStateHandler([weak](ConnectionState state, std::optional<RemoteError> error) {
        const auto self = weak.lock();
        if (!self) return;
        // A ready connection that starts waiting may recover; only its end counts here.
        if (state == ConnectionState::failed)
            self->finish(error ? std::optional<std::string>(describe(*error)) : std::nullopt);
        else if (state == ConnectionState::cancelled)
            self->finish(std::nullopt);
    });
    // The connection is already ready, so reading does not wait for a state change to begin it.
    receiveNext();
}

void LineChannel::receiveNext() {
    std::weak_ptr<LineChannel> weak = weak_from_this();
    connection_->receive(1, readSize, [weak](Bytes content, bool complete, std::optional<RemoteError> error) {
        const auto self = weak.lock();
        if (!self) return;
        // The bytes go first, so lines that arrive together with an error or the end are still
        // delivered before the close is reported.
        if (!content.empty()) self->consume(std::move(content));
        {
            std::lock_guard lock(self->lock_);
            // A line handler may have detached the channel during consume; another read here would
            // take bytes that belong to the next owner.
            if (self->detached_) return;
        }
        if (error) {
            self->finish(describe(*error));
        } else if (complete) {
            // Text left without its newline at the end of the stream is not delivered as a line.
            self->finish(std::nullopt);
        } else {
            self->receiveNext();
        }
    });
}

void LineChannel::consume(Bytes content) {
    {
        std::lock_guard lock(lock_);
        if (head_ > 0 && head_ >= inbound_.size() / 2) {
            // Keep the buffer from growing without end: move the undelivered tail to the front
            // once at least half of it is delivered, so each byte moves a bounded number of times.
            inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(head_));
            // The scan position is never behind head_, so this cannot wrap. With 100 bytes held,
            // 60 delivered and all searched, it goes from 100 to 40.
            scanned_ -= head_;
            head_ = 0;
        }
        inbound_.insert(inbound_.end(), content.begin(), content.end());
    }
    // Each round takes one line under the lock and delivers it after release. A handler that calls
    // detach therefore receives everything behind its own line, and the next round stops.
    while (true) {
        Bytes line;
        LineHandler handler;
        bool overflow = false;
        {
            std::lock_guard lock(lock_);
            if (detached_) return;
            const auto* begin = inbound_.data();
            const void* found =
                scanned_ < inbound_.size() ? std::memchr(begin + scanned_, '\n', inbound_.size() - scanned_) : nullptr;
            if (found == nullptr) {
                scanned_ = inbound_.size();
                // Only the unfinished tail is measured: 16777216 waiting bytes are still accepted,
                // one more ends the channel.
                overflow = inbound_.size() - head_ > maximumLine;
                if (!overflow) return;
            } else {
                // With "ab\ncd" in the buffer and head_ at 0, the newline is at 2, the line is
                // "ab", and both positions move to 3.
                const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - begin);
                line.assign(inbound_.begin() + static_cast<std::ptrdiff_t>(head_),
                            inbound_.begin() + static_cast<std::ptrdiff_t>(end));
                head_ = end + 1;
                scanned_ = head_;
                if (head_ == inbound_.size()) {
                    inbound_.clear();
                    head_ = 0;
                    scanned_ = 0;
                }
                // Copied under the lock, because finish or detach may clear the member from
                // another thread before the call.
                handler = onLine_;
            }
        }
        if (overflow) {
            finish(std::string("A message was too long"));
            return;
        }
        // Blank lines are dropped. Without a handler, as after finish, the loop still goes on to
        // empty the buffer of complete lines.
        if (line.empty() || !handler) continue;
        handler(std::move(line));
    }
}

void LineChannel::finish(std::optional<std::string> reason) {
    CloseHandler handler;
    {
        std::lock_guard lock(lock_);
        // The first caller decides the reason. Cancelling below can bring a cancelled state back
        // into this method, and that second call ends here.
        if (closed_) return;
        closed_ = true;
        handler = std::move(onClose_);
        onClose_ = nullptr;
        // Dropping both handlers also releases what they captured, which could otherwise hold the
        // channel in a reference cycle.
        onLine_ = nullptr;
    }
    // A detached or never-started channel has no handler and leaves the connection to its owner.
    if (!handler) return;
    // Cancelled before the handler runs, so the owner is told only after the connection has been
    // given up.
    connection_->cancel();
    handler(std::move(reason));
}

void LineChannel::send(Bytes bytes) {
    bytes.push_back('\n');
    const std::size_t count = bytes.size();
    {
        std::lock_guard lock(lock_);
        // Counted before the bytes are handed over, so the completion cannot subtract them first.
        // The newline is included: "abc" adds 4.
        unsent_ += count;
    }
    std::weak_ptr<LineChannel> weak = weak_from_this();
    connection_->send(std::move(bytes), [weak, count](std::optional<RemoteError> error) {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->lock_);
            // Failed sends are subtracted too, since they are no longer waiting.
            self->unsent_ -= count;
        }
        if (error) self->finish(describe(*error));
    });
}

void LineChannel::send(std::string_view text) { send(bytesOf(text)); }

void LineChannel::send(const nlohmann::json& value) {
    if (!value.is_object() && !value.is_array()) throw std::invalid_argument("Only an object or array is sent as a line");
    std::string text;
    try {
        // Newlines inside strings are written as escapes, so the text stays one line. A string
        // that is not valid UTF-8 makes this throw.
        text = value.dump();
    } catch (const nlohmann::json::exception&) {
        throw std::invalid_argument("The message could not be written as JSON");
    }
    send(std::string_view(text));
}

std::size_t LineChannel::backlog() const {
    std::lock_guard lock(lock_);
    return unsent_;
}

// The close handler is not called from here; it runs when the connection reports that it was
// cancelled.
void LineChannel::close() { connection_->cancel(); }

// Leaves the connection running. With the close handler gone, a later finish returns before its
// cancel, and the returned bytes keep their newlines for the next reader.
Bytes LineChannel::detach() {
    std::lock_guard lock(lock_);
    detached_ = true;
    onLine_ = nullptr;
    onClose_ = nullptr;
    Bytes rest(inbound_.begin() + static_cast<std::ptrdiff_t>(head_), inbound_.end());
    inbound_.clear();
    head_ = 0;
    scanned_ = 0;
    return rest;
}

// The domain decides how the code is read: as an errno value, an OpenSSL reason or a getaddrinfo
// error.
std::string LineChannel::describe(const RemoteError& error) {
    switch (error.domain) {
    case RemoteError::Domain::posix:
        if (error.code == ECONNRESET) return "The connection was reset";
        if (error.code == ECONNREFUSED) return "Quorl isn't accepting remotes";
        return std::strerror(error.code);
    case RemoteError::Domain::tls:
        switch (error.code) {
        // Differing keys show up as records that cannot be decrypted or verified, on this side or
        // as an alert from the peer, so these codes share one sentence.
        case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
        case SSL_R_DECRYPTION_FAILED:
        case SSL_R_SSLV3_ALERT_BAD_RECORD_MAC:
        case SSL_R_TLSV1_ALERT_DECRYPTION_FAILED:
        case SSL_R_TLSV1_ALERT_DECRYPT_ERROR:
            return "The keys didn't match";
        default:
            return "Secure connection failed (" + std::to_string(error.code) + ")";
        }
    case RemoteError::Domain::resolve:
        return gai_strerror(error.code);
    }
    return "Secure connection failed";
}

} // namespace quorl::remotelink
