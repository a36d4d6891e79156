#include "studio/ui/app/SingleInstance.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace quorl::studio {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A hand-over larger than this is not a list of documents.
constexpr std::size_t largestMessage = 1 << 20;
// Between attempts to reach a first launch whose queue is full or that is not listening yet.
constexpr int retryPauseMs = 20;

bool folderIsOurs(const std::string& folder, std::string& problem) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "The runtime folder " + folder + " cannot be made: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        problem = "The runtime folder " + folder + " is not a private folder of this user.";
        return false;
    }
    return true;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// For the primary's non-blocking sockets: never waits, so a full socket is a failure.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether `events` came on `fd` before the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Sends all of `data` on a non-blocking socket, waiting for room until the deadline.
bool sendBefore(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline)) continue;
        return false;
    }
    return true;
}

// A non-blocking socket connected to `address` before the deadline, or -1. A local socket
// whose queue is full refuses at once (EAGAIN) rather than completing later, and one that is
// not listening yet refuses too: both are tried again until the deadline.
int connectBefore(const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        const int error = errno;
        if (error == EINPROGRESS) {
            int failure = 0;
            socklen_t size = sizeof failure;
            if (waitFor(fd, POLLOUT, deadline) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 &&
                failure == 0)
                return fd;
            ::close(fd);
            return -1;
        }
        ::close(fd);
        const bool again = error == EAGAIN || error == ECONNREFUSED || error == ENOENT || error == EINTR;
        const int left = remainingMs(deadline);
        if (!again || left == 0) return -1;
        ::poll(nullptr, 0, std::min(retryPauseMs, left));
    }
}

// Hands the documents to the launch holding the lock and waits for its answer, all of it
// within the deadline.
bool handOver(const std::string& socketPath, const std::vector<std::string>& documents, std::string& problem) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(SingleInstance::handOverDeadlineMs);
    const std::string late = "The running studio did not answer within " +
                             std::to_string(SingleInstance::handOverDeadlineMs / 1000) +
                             " seconds; try again once it responds.";
    sockaddr_un address{};
    if (!socketAddress(socketPath, address)) {
        problem = "The studio's socket path is too long.";
        return false;
    }
    const int fd = connectBefore(address, deadline);
    if (fd < 0) {
        problem = remainingMs(deadline) == 0 ? late : "The running studio cannot be reached.";
        return false;
    }
    std::string message;
    for (const auto& d : documents) {
        message += d;
        message += '\0';
    }
    bool ok = sendBefore(fd, message.data(), message.size(), deadline) && ::shutdown(fd, SHUT_WR) == 0;
    char answer = 0;
    ssize_t got = -1;
    if (ok && waitFor(fd, POLLIN, deadline)) got = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    if (got == 1 && answer == 1) return true;
    problem = remainingMs(deadline) == 0 ? late : "The running studio did not take the documents.";
    return false;
}

} // namespace

std::vector<std::string> filesArguments(std::span<const std::string> arguments) {
    std::vector<std::string> files;
    const auto start = std::find(arguments.begin(), arguments.end(), std::string("--files"));
    if (start == arguments.end()) return files;
    std::error_code error;
    for (auto it = start + 1; it != arguments.end(); ++it) {
        if (it->empty()) continue;
        const fs::path absolute = fs::absolute(*it, error);
        files.push_back(error ? *it : absolute.string());
    }
    return files;
}

struct SingleInstance::Pending {
    int fd = -1;
    std::string bytes;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Pending() {
        notifier.reset();
        if (fd >= 0) ::close(fd);
    }
};

SingleInstance::Claim SingleInstance::claim(const std::string& folder, const std::vector<std::string>& documents) {
    Claim claim;
    if (folder.empty()) {
        claim.problem = "There is no runtime folder.";
        return claim;
    }
    if (!folderIsOurs(folder, claim.problem)) return claim;
    const std::string lockPath = folder + "/" + lockName, socketPath = folder + "/" + socketName;
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        claim.problem = "The lock " + lockPath + " cannot be opened: " + std::strerror(errno);
        return claim;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        if (errno != EWOULDBLOCK) {
            claim.problem = "The lock " + lockPath + " cannot be taken: " + std::strerror(errno);
            return claim;
        }
        claim.role = handOver(socketPath, documents, claim.problem) ? Role::handedOver : Role::unanswered;
        return claim;
    }
    sockaddr_un address{};
    if (!socketAddress(socketPath, address)) {
        ::close(lock);
        claim.problem = "The studio's socket path is too long.";
        return claim;
    }
    // Holding the lock, any socket file left is a dead launch's.
    ::unlink(socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        claim.problem = "The studio's socket cannot be opened: " + std::string(std::strerror(errno));
        if (listener >= 0) ::close(listener);
        ::close(lock);
        return claim;
    }
    claim.role = Role::primary;
    claim.instance.reset(new SingleInstance(lock, listener, socketPath));
    return claim;
}

SingleInstance::SingleInstance(int lock, int listener, std::string socketPath)
    : lock_(lock), listener_(listener), socketPath_(std::move(socketPath)) {}

void SingleInstance::start() {
    if (acceptor_ != nullptr) return;
    acceptor_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, [this] { accept(); });
}

SingleInstance::~SingleInstance() {
    pending_.clear();
    delete acceptor_;
    ::unlink(socketPath_.c_str());
    ::close(listener_);
    ::close(lock_); // releases the lock
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Only this user's own launches may hand documents over.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto pending = std::make_unique<Pending>();
        pending->fd = fd;
        pending->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(pending->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { read(fd); });
        pending_.push_back(std::move(pending));
    }
}

void SingleInstance::read(int fd) {
    const auto found = std::find_if(pending_.begin(), pending_.end(), [fd](const auto& p) { return p->fd == fd; });
    if (found == pending_.end()) return;
    Pending& p = **found;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            p.bytes.append(buffer, static_cast<std::size_t>(n));
            if (p.bytes.size() > largestMessage) {
                pending_.erase(found);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // more to come
        break; // end of the message, or a broken peer
    }
    std::vector<std::string> documents;
    std::size_t start = 0;
    while (start < p.bytes.size()) {
        const std::size_t end = p.bytes.find('\0', start);
        if (end == std::string::npos) break; // an unterminated tail is not a document
        if (end > start) documents.push_back(p.bytes.substr(start, end - start));
        start = end + 1;
    }
    // A launch that gave up waiting has told its user nothing was opened: its documents go
    // only when it is still there to hear that they were taken.
    const char answer = 1;
    const bool heard = writeAll(fd, &answer, 1);
    pending_.erase(found);
    if (heard && onReceived) onReceived(documents);
}

} // namespace quorl::studio
