/*
 * Accepts TCP peers and hands each to the owner as a TLS connection. The caller's thread resolves,
 * binds and listens; the descriptor then passes to the reactor thread, which accepts and closes.
 * Each new connection is posted to the owner's queue, where the handler runs. Parameters, handler
 * and port are shared under the mutex, while the descriptor and the cancelled flag belong to the
 * reactor thread.
 */
#include "remotelink/transport/Listener.h"

#include "remotelink/transport/IoReactor.h"
#include "remotelink/transport/TlsConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <mutex>

namespace quorl::remotelink {

// Kept apart from Listener and shared, since reactor handlers and posted tasks hold it and may
// outlive the Listener.
struct ListenerCore : std::enable_shared_from_this<ListenerCore> {
    mutable std::mutex mutex;
    ConnectionParameters parameters;
    Listener::NewConnection handler;
    std::weak_ptr<IQueue> queue; // its tasks hold this core
    std::uint16_t port = 0;
    int fd = -1;          // reactor thread once listening
    bool cancelled = false; // reactor thread

    // [reactor-thread]
    void acceptAll() {
        // The descriptor is watched edge-triggered, so one event can stand for several peers and
        // the loop goes on until accept4 fails.
        while (fd >= 0) {
            const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return; // EAGAIN, or out of descriptors: the next arrival tries again
            }
            applyLinkSocketOptions(client);
            const auto target = queue.lock();
            if (!target) {
                close(client);
                continue;
            }
            ConnectionParameters current;
            {
                std::lock_guard lock(mutex);
                // Copied for each peer, so setParameters affects later connections and leaves
                // earlier ones as they are.
                current = parameters;
            }
            std::shared_ptr<Connection> connection = TlsConnection::accepted(client, std::move(current));
            target->post([self = shared_from_this(), connection] {
                Listener::NewConnection take;
                {
                    std::lock_guard lock(self->mutex);
                    // Read when the task runs, so a handler replaced or cleared meanwhile is not
                    // called. The copy lets it run without the lock and call back into the
                    // listener.
                    take = self->handler;
                }
                if (take) take(connection);
            });
        }
    }

    void stop() {
        if (cancelled) return;
        // Set even when no descriptor is held yet, so that a listen task still to come closes its
        // own.
        cancelled = true;
        if (fd >= 0) {
            // Before close(), because epoll needs an open descriptor to remove, and the number may
            // be reused afterwards.
            IoReactor::shared().remove(fd);
            close(fd);
            fd = -1;
        }
        std::lock_guard lock(mutex);
        handler = nullptr;
    }
};

Listener::Listener(ConnectionParameters parameters, std::shared_ptr<IQueue> queue)
    : core_(std::make_shared<ListenerCore>()) {
    core_->parameters = std::move(parameters);
    core_->queue = std::move(queue);
}

Listener::~Listener() { cancel(); }

void Listener::setNewConnectionHandler(NewConnection handler) {
    std::lock_guard lock(core_->mutex);
    core_->handler = std::move(handler);
}

std::optional<RemoteError> Listener::listen(const std::string& address, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Numeric address and port only, so this never waits on a name lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int status = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); status != 0)
        return RemoteError::resolve(status);
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // Saved first, since freeaddrinfo may change errno.
        const int error = errno;
        freeaddrinfo(found);
        return RemoteError::posix(error);
    }
    const int on = 1;
    // Lets the port be bound again while old connections on it are in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (found->ai_family == AF_INET6) {
        const int off = 0; // "::" takes IPv4 peers too, as v4-mapped addresses
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        freeaddrinfo(found);
        close(fd);
        return RemoteError::posix(error);
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks one; asking the socket gives the real number, which port() can
    // return as soon as listen() succeeds.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const std::uint16_t boundPort = bound.ss_family == AF_INET6
                                        ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    {
        std::lock_guard lock(core_->mutex);
        core_->port = boundPort;
    }
    IoReactor::shared().execute([core = core_, fd] {
        if (core->cancelled) {
            close(fd);
            return;
        }
        core->fd = fd;
        // The stored handler holds the core until stop() removes it.
        IoReactor::shared().add(fd, [core](std::uint32_t) { core->acceptAll(); });
        // Takes peers that queued up between ::listen and this task.
        core->acceptAll();
    });
    return std::nullopt;
}

std::uint16_t Listener::port() const {
    std::lock_guard lock(core_->mutex);
    return core_->port;
}

void Listener::setParameters(ConnectionParameters parameters) {
    std::lock_guard lock(core_->mutex);
    core_->parameters = std::move(parameters);
}

void Listener::cancel() {
    // Waiting on the reactor thread for its own task would deadlock, so there the stop runs
    // directly.
    if (IoReactor::shared().onReactorThread()) {
        core_->stop();
        return;
    }
    // Waits for the socket to be closed, so that a listener made next on the same port binds it.
    std::promise<void> stopped;
    // Capturing the local promise by reference relies on the wait below keeping it alive.
    IoReactor::shared().execute([core = core_, &stopped] {
        core->stop();
        stopped.set_value();
    });
    stopped.get_future().wait();
}

} // namespace quorl::remotelink
