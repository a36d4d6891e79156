#pragma once

// The main-loop services hosted plug-in editors need on Linux: periodic timers and watches on
// file descriptors (an X11 connection, a pipe). CLAP's timer and fd extensions and VST3's run
// loop both go through this one seam. The application installs a loop backed by its own main
// loop (Qt in the studio, the host program's own loop in the plug-in host); tests install
// `ManualEventLoop` and drive it by hand.
//
// Every call is made on the main thread, and callbacks run on it.

#include <cstdint>
#include <functional>
#include <map>

namespace quorl::platform {

class PluginEventLoop {
public:
    using Id = std::uint64_t;  // 0 is never a valid id

    // What an fd watch waits for and what it reports.
    enum FdFlags : std::uint32_t { Readable = 1u << 0, Writable = 1u << 1, Error = 1u << 2 };

    virtual ~PluginEventLoop() = default;

    // Calls `fire` every `periodMs` milliseconds (at least 1) until removed. Returns 0 when the
    // loop cannot take another timer.
    virtual Id addTimer(std::uint32_t periodMs, std::function<void()> fire) = 0;
    virtual void removeTimer(Id timer) = 0;

    // Calls `ready(flags)` whenever `fd` becomes ready for any of `flags`. Returns 0 when the
    // descriptor cannot be watched.
    virtual Id addFdWatch(int fd, std::uint32_t flags, std::function<void(std::uint32_t)> ready) = 0;
    virtual bool modifyFdWatch(Id watch, std::uint32_t flags) = 0;
    virtual void removeFdWatch(Id watch) = 0;
};

// The process's loop, or null when the application installed none (editors that need timers
// or fd watches then refuse to open). Not owned.
PluginEventLoop* pluginEventLoop() noexcept;
void setPluginEventLoop(PluginEventLoop* loop) noexcept;

// A loop driven by hand: time moves only through `advance`, fds become ready only through
// `signalFd`. Used in tests and wherever no real main loop runs.
class ManualEventLoop final : public PluginEventLoop {
public:
    Id addTimer(std::uint32_t periodMs, std::function<void()> fire) override;
    void removeTimer(Id timer) override;
    Id addFdWatch(int fd, std::uint32_t flags, std::function<void(std::uint32_t)> ready) override;
    bool modifyFdWatch(Id watch, std::uint32_t flags) override;
    void removeFdWatch(Id watch) override;

    // Moves the clock on by `ms` and fires every timer that fell due, once per period passed,
    // in due order. A callback may add or remove timers.
    void advance(std::uint64_t ms);
    // Reports `flags` to every watch on `fd` that waits for any of them. Returns the count.
    int signalFd(int fd, std::uint32_t flags);

    std::size_t timerCount() const noexcept { return timers_.size(); }
    std::size_t fdWatchCount() const noexcept { return watches_.size(); }
    std::uint64_t now() const noexcept { return nowMs_; }

private:
    struct Timer { std::uint32_t periodMs; std::uint64_t dueMs; std::function<void()> fire; };
    struct Watch { int fd; std::uint32_t flags; std::function<void(std::uint32_t)> ready; };
    std::map<Id, Timer> timers_;
    std::map<Id, Watch> watches_;
    std::uint64_t nowMs_ = 0;
    Id nextId_ = 1;
};

} // namespace quorl::platform
