/*
 * Runs an epoll loop on one thread that alternates between queued tasks and socket events. Other
 * threads append a task under the mutex and write to an eventfd, which ends the wait; handlers are
 * touched on the reactor thread alone and need no lock while it runs. Each round takes the whole
 * task list, runs it, and sleeps only if nothing was posted meanwhile.
 */
#include "remotelink/transport/IoReactor.h"

#include <openssl/ssl.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorl::remotelink {

IoReactor& IoReactor::shared() {
    // TLS is set up first, so that its exit-time cleanup runs after this reactor's thread has
    // ended: the thread's error state is then released with it instead of being left behind.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)tlsReady;
    static IoReactor reactor;
    return reactor;
}

IoReactor::IoReactor() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || event_ < 0) throw std::runtime_error("The network reactor could not start");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = event_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, event_, &ev);
    // Started last, since run() uses both descriptors at once.
    thread_ = std::thread([this] { run(); });
}

IoReactor::~IoReactor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    // After the join no other thread uses the map, so the handlers and what they hold can be
    // released here.
    handlers_.clear();
    close(event_);
    close(epoll_);
}

void IoReactor::execute(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void IoReactor::wake() {
    const std::uint64_t one = 1;
    // The eventfd adds up writes, so several wakes before one read cost a single pass.
    [[maybe_unused]] const auto written = write(event_, &one, sizeof one);
}

bool IoReactor::add(int fd, Handler handler) {
    epoll_event ev{};
    // EPOLLET reports changes, so a handler must read or accept until EAGAIN or data can sit
    // unnoticed.
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
    handlers_[fd] = std::make_shared<Handler>(std::move(handler));
    return true;
}

void IoReactor::remove(int fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    handlers_.erase(fd);
}

void IoReactor::run() {
    epoll_event events[64];
    while (true) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            tasks.swap(tasks_);
        }
        // Runs without the lock, because a task may call execute().
        for (auto& task : tasks) task();
        // Frees what the tasks captured before the thread may sleep for a long time.
        tasks.clear();
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty() || stopping_) continue;
        }
        const int count = epoll_wait(epoll_, events, 64, -1);
        if (count < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == event_) {
                std::uint64_t value = 0;
                // Resets the counter; this descriptor is level-triggered and would otherwise end
                // every wait at once.
                [[maybe_unused]] const auto got = read(event_, &value, sizeof value);
                continue;
            }
            const auto found = handlers_.find(fd);
            // An earlier handler of the same batch may have removed this descriptor.
            if (found == handlers_.end()) continue;
            // A handler may remove itself (and with it the last owner of its object).
            const std::shared_ptr<Handler> handler = found->second;
            (*handler)(events[i].events);
        }
    }
}

} // namespace quorl::remotelink
