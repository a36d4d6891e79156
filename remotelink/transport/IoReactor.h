#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorl::remotelink {

// The one thread that owns every socket and TLS session of the link: it waits on epoll, runs
// the handshakes and all reads and writes, and posts results to each owner's queue. Work from
// other threads reaches it through `execute`.
class IoReactor {
public:
    using Handler = std::function<void(std::uint32_t events)>;

    // The process's reactor, started on first use and stopped at exit.
    static IoReactor& shared();

    IoReactor();
    ~IoReactor();
    IoReactor(const IoReactor&) = delete;
    IoReactor& operator=(const IoReactor&) = delete;

    // [any-thread] Runs `task` on the reactor thread, in posting order.
    void execute(std::function<void()> task);
    bool onReactorThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // [reactor-thread] Watches `fd` edge-triggered for input, output and hang-up; `handler`
    // (which may hold its owner alive) is kept until `remove`.
    bool add(int fd, Handler handler);
    // [reactor-thread] Stops watching `fd` and drops its handler; the caller closes the fd.
    void remove(int fd);

private:
    void run();
    void wake();

    int epoll_ = -1;
    int event_ = -1;
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::unordered_map<int, std::shared_ptr<Handler>> handlers_; // reactor thread only
    std::thread thread_;
};

} // namespace quorl::remotelink
