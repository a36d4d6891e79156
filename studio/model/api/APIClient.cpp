#include "studio/model/api/APIClient.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/seams/Clocks.h"

namespace quorl::studio {

namespace api_client {

std::uint64_t nextClientSerial() {
    // Starts at 1: a history group's owner 0 names nobody.
    static std::atomic<std::uint64_t> serial{1};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

} // namespace api_client

using namespace api_client;

std::string_view APIClient::text(Access access) {
    switch (access) {
    case Access::none: return "none";
    case Access::read: return "read";
    case Access::control: return "control";
    }
    return "none";
}

nlohmann::json APIClient::Scope::projected() const {
    switch (kind) {
    case Kind::read: return {{"kind", "read"}};
    case Kind::project: return {{"kind", "project"}};
    case Kind::track: return {{"kind", "track"}, {"trackId", trackID}};
    }
    return {{"kind", "project"}};
}

APIClient::APIClient(int fd, APIServer& server) : fd(fd), serial(nextClientSerial()), server_(&server) {
    // Accepted sockets come non-blocking already; a descriptor handed in any other way is made
    // so here, since one blocking read would stall the main thread. Writes pass MSG_NOSIGNAL,
    // so a peer that went away costs an EPIPE and never a SIGPIPE.
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

APIClient::~APIClient() { close(); }

std::string APIClient::origin() const {
    if (remote) return "remote:" + remote->name;
    if (deviceID) return "device:" + *deviceID + ":" + name;
    return "api:" + name;
}

EditContext APIClient::edit(std::optional<std::string> label, EditErrors* errors) const {
    return EditContext{origin(), std::move(label), serial, errors};
}

void APIClient::close() {
    if (closed_) return;
    closed_ = true;
    paused_ = false;
    batching_ = false;
    firstLine_.cancel();
    grace_.cancel();
    if (link) {
        link->cancel();
        return;
    }
    for (QSocketNotifier** source : {&readSource_, &writeSource_}) {
        if (*source == nullptr) continue;
        (*source)->setEnabled(false);
        (*source)->deleteLater(); // it may be the one whose signal is running now
        *source = nullptr;
    }
    if (fd >= 0) ::close(fd);
    inbound_.clear();
    outbound_.clear();
    outboundSent_ = 0;
}

void APIClient::fail() {
    auto self = weak_from_this().lock();
    close();
    if (server_ != nullptr && self) server_->remove(self);
}

void APIClient::startReading() {
    if (closed_ || fd < 0 || readSource_ != nullptr) return;
    readSource_ = new QSocketNotifier(fd, QSocketNotifier::Read, server_);
    std::weak_ptr<APIClient> weak = weak_from_this();
    QObject::connect(readSource_, &QSocketNotifier::activated, readSource_, [weak] {
        if (auto self = weak.lock()) self->readable();
    });
}

void APIClient::readable() {
    if (closed_ || paused_) return;
    if (server_ != nullptr && server_->holdsEveryone()) {
        server_->holdForPrompt(*this);
        return;
    }
    auto keep = weak_from_this().lock(); // removal below may drop the server's reference
    const ssize_t got = receiveChunk();
    if (got > 0) {
        // This client's own call turns the loop (its approval is on screen): reading goes on,
        // so that its leaving is seen, and what it sends meanwhile waits within the cap.
        if (handling_) {
            if (inbound_.size() - inboundStart_ > bufferCap) fail();
            return;
        }
        handleLines();
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    fail(); // the peer closed, or the socket failed
}

void APIClient::handleLines() {
    // A call that runs a nested event loop (an approval prompt) must not let this client's
    // next line start before it ends: the bytes wait and the outer loop reaches them.
    if (handling_) return;
    if (server_ != nullptr && server_->holdsEveryone()) {
        server_->holdForPrompt(*this);
        return;
    }
    auto keep = weak_from_this().lock();
    handling_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{handling_};
    const Clocks& clock = server_ != nullptr && server_->clocks != nullptr ? *server_->clocks : SystemClocks::shared();
    const auto began = clock.monotonic();
    for (int handled = 0; !closed_;) {
        const char* start = inbound_.data() + inboundStart_;
        const std::size_t waiting = inbound_.size() - inboundStart_;
        const void* found = std::memchr(start + inboundScanned_, '\n', waiting - inboundScanned_);
        if (found == nullptr) {
            inboundScanned_ = waiting;
            // A partial line may fill the whole cap, not one byte more.
            if (waiting > bufferCap) {
                fail();
                return;
            }
            break;
        }
        if (handled == linesPerTurn || (handled > 0 && clock.monotonic() - began >= turnTime)) {
            endBatch();
            // Let the event loop serve everyone else; this client's reading waits until its
            // queued lines are worked off, so what waits stays bounded by the socket's buffer.
            if (!paused_) {
                paused_ = true;
                if (readSource_ != nullptr) readSource_->setEnabled(false);
            }
            // The next turn starts with the lines the others sent meanwhile.
            std::weak_ptr<APIClient> weak = weak_from_this();
            server_->timers().post([weak] {
                auto self = weak.lock();
                if (!self || self->closed_) return;
                if (self->server_ != nullptr) self->server_->serveOthers(*self);
                if (!self->closed_) self->handleLines();
            });
            return;
        }
        if (!batching_) batching_ = true;
        firstLine_.cancel();
        const std::size_t length = static_cast<const char*>(found) - start;
        const std::string_view line(start, length);
        inboundStart_ += length + 1;
        inboundScanned_ = 0;
        if (line.empty()) continue;
        ++handled;
        // The server copies what it keeps before the call runs; bytes read meanwhile are only
        // appended, and offsets, not pointers, are kept across it.
        if (server_ != nullptr && !server_->handle(line, *this)) {
            // It waits for the open question, and so does every line after it.
            inboundStart_ -= length + 1;
            --requestCount;
            break;
        }
    }
    endBatch();
    if (closed_) return;
    // Drop the handled lines in one move rather than one erase per line.
    if (inboundStart_ > 0) {
        inbound_.erase(0, inboundStart_);
        inboundStart_ = 0;
    }
    if (paused_) {
        paused_ = false;
        if (readSource_ != nullptr) readSource_->setEnabled(true);
    }
}

ssize_t APIClient::receiveChunk() {
    const std::size_t had = inbound_.size();
    inbound_.resize(had + readChunk);
    const ssize_t got = ::recv(fd, inbound_.data() + had, readChunk, 0);
    const int error = errno;
    inbound_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    errno = error;  // the callers read why recv failed
    return got;
}

bool APIClient::lineWaiting() const {
    return std::memchr(inbound_.data() + inboundStart_, '\n', inbound_.size() - inboundStart_) != nullptr;
}

bool APIClient::lineArrived() {
    if (closed_) return false;
    if (lineWaiting()) return true;
    if (fd < 0 || link) return false;
    bool gone = false;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
        const std::size_t had = inbound_.size();
        const ssize_t got = receiveChunk();
        if (got > 0) {
            if (std::memchr(inbound_.data() + had, '\n', static_cast<std::size_t>(got)) != nullptr ||
                inbound_.size() - inboundStart_ > bufferCap)
                break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        gone = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (lineWaiting()) {
        if (server_ == nullptr) return true;
        // The socket may hold nothing more, so its watch need not fire again: handled on the
        // next turn, as it would have been.
        std::weak_ptr<APIClient> weak = weak_from_this();
        server_->timers().post([weak] {
            if (auto self = weak.lock(); self && !self->closed_) self->handleLines();
        });
        return true;
    }
    if (gone) fail();
    return false;
}

void APIClient::endBatch() {
    if (!batching_) return;
    batching_ = false;
    if (!closed_ && pendingOutput() > 0 && (writeSource_ == nullptr || !writeSource_->isEnabled())) flush();
}

void APIClient::receive(std::string_view line) {
    if (closed_ || line.empty() || server_ == nullptr) return;
    server_->handle(line, *this);
}

bool APIClient::send(std::string_view message, bool lossy) {
    if (closed_) return false;
    if (link) {
        const std::size_t backlog = link->backlog();
        if (lossy && backlog > 0) return false;
        if (backlog <= bufferCap) {
            link->send(message);
            return true;
        }
        fail();
        return false;
    }
    if (fd < 0) return false; // an in-process client without a channel has nowhere to write
    if (lossy && pendingOutput() > 0) return false;
    // The cap bounds what waits unread, not one message: a single large reply (a big state,
    // client data read back) is always queued, and only output already over the cap closes.
    // (Held-back replies of this turn never pass `batchedWrite` unwritten, so they do not
    // count against a peer that reads.)
    if (pendingOutput() > bufferCap) {
        fail();
        return false;
    }
    if (outboundSent_ > 0 && outboundSent_ == outbound_.size()) {
        outbound_.clear();
        outboundSent_ = 0;
    }
    outbound_.append(message);
    outbound_.push_back('\n');
    // While a turn's lines are handled, their replies go out in one write at its end (or
    // sooner once a good chunk waits), in the same order.
    if (!batching_ || pendingOutput() >= batchedWrite) flush();
    return !closed_;
}

void APIClient::flush() {
    auto keep = weak_from_this().lock();
    while (!closed_ && outboundSent_ < outbound_.size()) {
        const ssize_t wrote =
            ::send(fd, outbound_.data() + outboundSent_, outbound_.size() - outboundSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            outboundSent_ += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Written bytes leave the front only now and then, so a slow reader costs no
            // quadratic copying.
            if (outboundSent_ > outbound_.size() / 2) {
                outbound_.erase(0, outboundSent_);
                outboundSent_ = 0;
            }
            setWriteWatch(true);
            return;
        }
        fail();
        return;
    }
    if (closed_) return;
    outbound_.clear();
    outboundSent_ = 0;
    setWriteWatch(false);
}

void APIClient::setWriteWatch(bool on) {
    if (on == (writeSource_ != nullptr && writeSource_->isEnabled())) return;
    if (on) {
        if (writeSource_ == nullptr) {
            writeSource_ = new QSocketNotifier(fd, QSocketNotifier::Write, server_);
            std::weak_ptr<APIClient> weak = weak_from_this();
            QObject::connect(writeSource_, &QSocketNotifier::activated, writeSource_, [weak] {
                if (auto self = weak.lock(); self && !self->closed_) self->flush();
            });
        }
        writeSource_->setEnabled(true);
    } else if (writeSource_ != nullptr) {
        writeSource_->setEnabled(false);
    }
}

} // namespace quorl::studio
