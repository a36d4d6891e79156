#include "remotelink/usb/SocketStream.h"

#include "remotelink/transport/IoReactor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quorl::remotelink {

std::shared_ptr<SocketStream> SocketStream::adopt(int fd, std::shared_ptr<IQueue> queue) {
    return std::make_shared<SocketStream>(fd, std::move(queue));
}

SocketStream::SocketStream(int fd, std::shared_ptr<IQueue> queue) : fd_(fd), queue_(std::move(queue)) {
    if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

SocketStream::~SocketStream() {
    // Never watched (or already closed): nothing on the reactor refers to the descriptor.
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && !watching_) {
        ::close(fd_); // never on the reactor: closed here, at once
    } else if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        IoReactor::shared().execute([fd] {
            IoReactor::shared().remove(fd);
            ::close(fd);
        });
    }
}

void SocketStream::watch(std::function<void()> readable) {
    int fd = -1;
    bool watching = false;
    {
        std::lock_guard lock(mutex_);
        readable_ = std::move(readable);
        fd = fd_;
        watching = watching_;
        watching_ = true;
    }
    if (fd < 0) return;
    if (watching) {
        notify();
        return;
    }
    std::weak_ptr<SocketStream> weak = weak_from_this();
    IoReactor::shared().execute([weak, fd] {
        const auto self = weak.lock();
        if (!self || self->isClosed()) return;
        IoReactor::shared().add(fd, [weak](std::uint32_t) {
            if (const auto stream = weak.lock()) stream->notify();
        });
        self->notify(); // bytes that came before the watch began
    });
}

void SocketStream::notify() {
    {
        std::lock_guard lock(mutex_);
        if (pending_ || fd_ < 0) return;
        pending_ = true;
    }
    queue_->post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        std::function<void()> handler;
        {
            std::lock_guard lock(self->mutex_);
            self->pending_ = false; // cleared first: an arrival during the handler posts again
            if (self->fd_ < 0) return;
            handler = self->readable_;
        }
        if (handler) handler();
    });
}

SocketStream::ReadResult SocketStream::read(std::uint8_t* into, std::size_t size) {
    const int fd = [&] {
        std::lock_guard lock(mutex_);
        return fd_;
    }();
    if (fd < 0) return {Read::ended, 0};
    while (true) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got > 0) return {Read::data, std::size_t(got)};
        if (got == 0) return {Read::ended, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Read::wouldBlock, 0};
        return {Read::ended, 0};
    }
}

bool SocketStream::peekEnded() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return true;
    std::uint8_t byte = 0;
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int SocketStream::accept() {
    std::lock_guard lock(mutex_);
    while (fd_ >= 0) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) return client;
        if (errno != EINTR && errno != ECONNABORTED) return -1;
    }
    return -1;
}

bool SocketStream::writeAll(const std::uint8_t* bytes, std::size_t size, std::chrono::milliseconds limit) {
    const int fd = [&] {
        std::lock_guard lock(mutex_);
        return fd_;
    }();
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (put > 0) {
            done += std::size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLOUT, 0};
            const int ready = ::poll(&wait, 1, int(limit.count()));
            if (ready <= 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

void SocketStream::shutdown() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SocketStream::close() {
    int fd = -1;
    bool watching = false;
    {
        std::lock_guard lock(mutex_);
        fd = fd_;
        fd_ = -1;
        readable_ = nullptr;
        watching = watching_;
    }
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR); // the peer sees the end now, before the reactor closes it
    if (!watching) {
        ::close(fd);
        return;
    }
    IoReactor::shared().execute([fd] {
        IoReactor::shared().remove(fd);
        ::close(fd);
    });
}

bool SocketStream::isClosed() const {
    std::lock_guard lock(mutex_);
    return fd_ < 0;
}

std::uint16_t SocketStream::localPort() const {
    std::lock_guard lock(mutex_);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int listenLoopback(std::uint16_t port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace quorl::remotelink
