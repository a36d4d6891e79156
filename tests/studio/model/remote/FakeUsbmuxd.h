/*
 * One acceptor thread takes connections in order, reads the first message of each, then files the
 * socket under `mutex_` according to its type. Listen sockets stay registered so that `attach`,
 * `detach` and `sendRaw`, called from the test's thread, can write to them; an accepted Connect
 * gets a worker thread that copies bytes both ways. Sockets that were filed stay in `open_` until
 * the destructor, which shuts them down to wake blocked threads, joins the threads and only then
 * closes. Since requests are handled in the order accepted, seeing a probe proves that the
 * connections before it were handled too.
 */
#pragma once

// A USB multiplexer daemon of our own on a Unix socket, for the bridge's tests and benchmark:
// "Listen" connections get device messages; "Connect" (for port 49850 only) answers Number 0
// and splices the socket to 127.0.0.1 at `splicePort`, where a companion's USB listener waits.
// Each connection's first message is read in the accepting thread, so `drain()` knows every
// request made so far has been seen.

#include "studio/model/remote/USBBridge.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorl::studio::testing {

class FakeUsbmuxd {
public:
    std::atomic<bool> refuseConnects{false};
    std::atomic<bool> silentConnects{false}; // never answer a Connect
    // In host byte order. Each splice reads it when it starts, so a new value affects later
    // Connects and leaves running ones alone.
    std::atomic<std::uint16_t> splicePort{0};

    // A socket file left at the path would make the bind fail, so it is unlinked first. Listening
    // begins before the thread does: a client can connect as soon as the constructor returns, and
    // waits in the backlog until the acceptor reaches it.
    explicit FakeUsbmuxd(std::string path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FakeUsbmuxd() {
        // Set before the shutdown, which makes the blocked accept fail: the acceptor then finds
        // the flag and returns instead of trying again.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            // Shut down rather than closed, since threads may still be using these descriptors and
            // a closed number could be handed out again at once.
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        // The acceptor goes first because it alone adds to `workers_`; once it has ended, the
        // vector can be walked without the lock.
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
        for (int fd : open_) ::close(fd);
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    // Sends Attached to every listen connection, and to later ones.
    void attach(std::int64_t id, const std::string& type = "USB") {
        // The acceptor files a Listen under this same lock, so a device reaches a listener once:
        // either through the loop here, or through the replay of `attached_` when the listener is
        // filed.
        std::lock_guard lock(mutex_);
        // Ids are not checked for duplicates: attaching 7 twice announces it twice, and one
        // `detach(7)` then drops both entries.
        attached_.push_back({id, type});
        for (int fd : listens_) send(fd, attachedMessage(id, type));
    }
    void detach(std::int64_t id) {
        std::lock_guard lock(mutex_);
        std::erase_if(attached_, [&](const auto& entry) { return entry.first == id; });
        for (int fd : listens_)
            send(fd, {{"MessageType", "Detached"}, {"DeviceID", id}});
    }
    // Raw bytes on every listen connection (a broken header, a split message).
    void sendRaw(const remotelink::Bytes& bytes) {
        std::lock_guard lock(mutex_);
        for (int fd : listens_) USBBridge::writeAll(fd, bytes);
    }
    void closeListens() {
        std::lock_guard lock(mutex_);
        // The descriptors stay in `open_` for the destructor to close. Clearing the list keeps
        // later messages from going to connections that have ended.
        for (int fd : listens_) ::shutdown(fd, SHUT_RDWR);
        listens_.clear();
    }
    // Waits until the daemon has taken every connection made before this call.
    void drain() {
        const int probe = connectHere();
        // Marks start at 1 while `seenProbe_` starts at 0, so the first wait cannot be satisfied
        // before its own probe is read.
        const std::uint64_t mark = ++probes_;
        remotelink::Bytes note = *USBBridge::message({{"MessageType", "Probe"}, {"Mark", mark}});
        USBBridge::writeAll(probe, note);
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [&] { return seenProbe_ >= mark; });
        ::close(probe);
    }

    // Counts the Listen requests ever made, closed ones included; `openListens` gives those still
    // registered.
    int listens() const { return listenCount_; }
    int connects() const { return connectCount_; }
    int openListens() {
        std::lock_guard lock(mutex_);
        return int(listens_.size());
    }

private:
    static remotelink::Bytes encode(const nlohmann::json& message) { return *USBBridge::message(message); }
    static void send(int fd, const nlohmann::json& message) { USBBridge::writeAll(fd, encode(message)); }
    static nlohmann::json attachedMessage(std::int64_t id, const std::string& type) {
        return {{"MessageType", "Attached"},
                {"DeviceID", id},
                {"Properties", {{"ConnectionType", type}, {"DeviceID", id}, {"SerialNumber", "0000"}}}};
    }

    int connectHere() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }

    void acceptLoop() {
        while (!stopping_) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            // Read before the lock is taken, so a client slow to send its first message delays
            // further accepts but not `attach` or `detach`.
            const auto request = USBBridge::readMessage(fd);
            const std::string type = request && (*request)["MessageType"].is_string()
                                         ? (*request)["MessageType"].get<std::string>()
                                         : "";
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            if (type == "Probe") {
                seenProbe_ = std::max<std::uint64_t>(seenProbe_, (*request)["Mark"].get<std::uint64_t>());
                drained_.notify_all();
            } else if (type == "Listen") {
                ++listenCount_;
                listens_.push_back(fd);
                send(fd, {{"MessageType", "Result"}, {"Number", 0}});
                // Sent after the Result, so a client reads the answer to its Listen before the
                // first device.
                for (const auto& [id, kind] : attached_) send(fd, attachedMessage(id, kind));
            } else if (type == "Connect") {
                ++connectCount_;
                // Compared just as it arrives, so the bridge has to send the port in the very form
                // `USBBridge::portNumber` holds.
                const bool right = (*request)["PortNumber"] == USBBridge::portNumber;
                if (silentConnects) continue; // the socket stays open, unanswered
                if (refuseConnects || !right) {
                    send(fd, {{"MessageType", "Result"}, {"Number", 3}});
                    continue;
                }
                // Answered before the worker exists, so no byte from the companion can come ahead
                // of the Result.
                send(fd, {{"MessageType", "Result"}, {"Number", 0}});
                workers_.emplace_back([this, fd] { splice(fd); });
            }
        }
    }

    // Relays the device stream to the companion's port until either side ends.
    void splice(int device) {
        const int app = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(splicePort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The client already has its Number 0 by now, so a companion that isn't there shows up as
        // a stream that ends at once. `app` was not filed yet and is closed here; `device` is left
        // for the destructor to close.
        if (::connect(app, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(app);
            ::shutdown(device, SHUT_RDWR);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            open_.push_back(app);
        }
        std::vector<std::uint8_t> buffer(262144);
        pollfd both[2] = {{device, POLLIN, 0}, {app, POLLIN, 0}};
        while (!stopping_) {
            if (::poll(both, 2, -1) < 0) break;
            bool ended = false;
            for (int side = 0; side < 2 && !ended; ++side) {
                // A hangup or an error counts as readiness too: the receive then yields 0 or -1
                // and ends the relay.
                if (both[side].revents == 0) continue;
                const ssize_t got = ::recv(both[side].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0 || !writeRaw(both[1 - side].fd, buffer.data(), std::size_t(got))) ended = true;
            }
            if (ended) break;
        }
        ::shutdown(device, SHUT_RDWR);
        ::shutdown(app, SHUT_RDWR);
    }

    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test program.
    static bool writeRaw(int fd, const std::uint8_t* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
            if (put <= 0) return false;
            bytes += put;
            size -= std::size_t(put);
        }
        return true;
    }

    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_; // the acceptor's own, joined after it
    std::mutex mutex_;
    std::condition_variable drained_;
    std::vector<int> open_;
    std::vector<int> listens_;
    std::vector<std::pair<std::int64_t, std::string>> attached_;
    std::atomic<int> listenCount_{0};
    std::atomic<int> connectCount_{0};
    std::atomic<std::uint64_t> probes_{0};
    // Guarded by `mutex_`, as the condition variable's wait needs.
    std::uint64_t seenProbe_ = 0;
};

} // namespace quorl::studio::testing
