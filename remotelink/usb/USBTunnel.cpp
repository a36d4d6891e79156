#include "remotelink/usb/USBTunnel.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/usb/Pipe.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace quorl::remotelink {

namespace usb_tunnel {

// A random version-4 UUID in its canonical upper-case text.
std::string newUUID() {
    std::random_device random;
    unsigned char bytes[16];
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace usb_tunnel

std::shared_ptr<USBTunnel> USBTunnel::make(std::string macID, std::shared_ptr<SocketStream> connection, Bytes leftover,
                                           std::shared_ptr<IQueue> queue) {
    auto tunnel = std::make_shared<USBTunnel>(std::move(macID), std::move(connection), std::move(leftover),
                                              std::move(queue));
    tunnel->watchUSB();
    return tunnel;
}

USBTunnel::USBTunnel(std::string macID, std::shared_ptr<SocketStream> connection, Bytes leftover,
                     std::shared_ptr<IQueue> queue)
    : macID_(std::move(macID)), id_(usb_tunnel::newUUID()), connection_(std::move(connection)),
      queue_(std::move(queue)), leftover_(std::move(leftover)) {}

void USBTunnel::watchUSB() {
    // Until a local connection joins, bytes wait in the socket; only the stream's end is looked
    // for, so a studio that went away closes the tunnel.
    connection_->watch([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && !self->local_ && self->connection_->peekEnded()) self->finish();
    });
}

void USBTunnel::open(Handler closed, std::function<void(Opened)> done) {
    queue_->post([self = shared_from_this(), closed = std::move(closed), done = std::move(done)]() mutable {
        if (self->isClosed_) {
            done({std::nullopt, client::RemoteError{"link", "Closed"}});
            return;
        }
        self->closedHandler_ = std::move(closed);
        const int fd = listenLoopback(0, 1);
        if (fd < 0) {
            done({std::nullopt, client::RemoteError{"link", LineChannel::describe(RemoteError::posix(errno))}});
            return;
        }
        if (self->relay_) self->relay_->close(); // a second open replaces the first relay
        self->relay_ = SocketStream::adopt(fd, self->queue_);
        self->relay_->watch([weak = std::weak_ptr(self)] {
            if (const auto tunnel = weak.lock()) tunnel->accept();
        });
        done({client::Endpoint{"127.0.0.1", self->relay_->localPort()}, std::nullopt});
    });
}

void USBTunnel::accept() {
    if (!relay_ || isClosed_) return;
    const int fd = relay_->accept();
    if (fd < 0) return;
    // One connection only: the relay closes before anything else, so a second one is refused.
    relay_->close();
    relay_.reset();
    local_ = SocketStream::adopt(fd, queue_);
    Bytes first;
    first.swap(leftover_);
    if (!first.empty() && !local_->writeAll(first.data(), first.size())) {
        finish();
        return;
    }
    Pipe::join(connection_, local_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->finish();
    });
}

void USBTunnel::close() {
    queue_->post([self = shared_from_this()] { self->finish(); });
}

void USBTunnel::finish() {
    if (isClosed_) return;
    isClosed_ = true;
    if (relay_) relay_->close();
    connection_->close();
    if (local_) local_->close();
    Handler closed;
    closed.swap(closedHandler_);
    if (closed) closed();
    std::vector<Handler> ends;
    ends.swap(endHandlers_);
    for (auto& handler : ends) handler();
}

void USBTunnel::onEnd(Handler handler) {
    queue_->post([self = shared_from_this(), handler = std::move(handler)]() mutable {
        if (self->isClosed_) handler();
        else self->endHandlers_.push_back(std::move(handler));
    });
}

} // namespace quorl::remotelink
