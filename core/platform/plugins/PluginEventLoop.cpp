/*
 * Publishes one process-wide loop pointer and implements a loop whose clock and descriptor events
 * are driven by its caller. Callbacks run inside advance and signalFd and may change the maps
 * being served, so both look entries up afresh and call a copy.
 */
#include "core/platform/plugins/PluginEventLoop.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace quorl::platform {

namespace {
// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// loop's construction.
std::atomic<PluginEventLoop*> installedLoop{nullptr};
}

PluginEventLoop* pluginEventLoop() noexcept { return installedLoop.load(std::memory_order_acquire); }

void setPluginEventLoop(PluginEventLoop* loop) noexcept {
    installedLoop.store(loop, std::memory_order_release);
}

PluginEventLoop::Id ManualEventLoop::addTimer(std::uint32_t periodMs, std::function<void()> fire) {
    if (!fire) return 0;
    // A period of 0 would leave the timer due at the same moment, and advance would never finish.
    const std::uint32_t period = std::max<std::uint32_t>(periodMs, 1);
    // Timers and watches share this counter, which starts at 1, so 0 is free to mean refusal.
    const Id id = nextId_++;
    timers_.emplace(id, Timer{period, nowMs_ + period, std::move(fire)});
    return id;
}

void ManualEventLoop::removeTimer(Id timer) { timers_.erase(timer); }

PluginEventLoop::Id ManualEventLoop::addFdWatch(int fd, std::uint32_t flags,
                                                std::function<void(std::uint32_t)> ready) {
    if (fd < 0 || !ready) return 0;
    const Id id = nextId_++;
    watches_.emplace(id, Watch{fd, flags, std::move(ready)});
    return id;
}

bool ManualEventLoop::modifyFdWatch(Id watch, std::uint32_t flags) {
    auto found = watches_.find(watch);
    if (found == watches_.end()) return false;
    found->second.flags = flags;
    return true;
}

void ManualEventLoop::removeFdWatch(Id watch) { watches_.erase(watch); }

void ManualEventLoop::advance(std::uint64_t ms) {
    const std::uint64_t target = nowMs_ + ms;
    // With a 10 ms timer added at 0, advance(25) fires at 10 and 20, then leaves the clock at 25
    // and the timer due at 30.
    for (;;) {
        // The earliest due timer at or before the target; ties go to the older timer.
        Id next = 0;
        std::uint64_t due = 0;
        for (const auto& [id, timer] : timers_) {
            if (timer.dueMs <= target && (next == 0 || timer.dueMs < due)) {
                next = id;
                due = timer.dueMs;
            }
        }
        if (next == 0) break;
        nowMs_ = due;
        auto found = timers_.find(next);
        // Rescheduled before the call, because the callback may erase this entry.
        found->second.dueMs += found->second.periodMs;
        // Copy the callback: it may remove its own timer while running.
        auto fire = found->second.fire;
        fire();
    }
    nowMs_ = target;
}

int ManualEventLoop::signalFd(int fd, std::uint32_t flags) {
    std::vector<Id> ready;
    for (const auto& [id, watch] : watches_)
        if (watch.fd == fd && (watch.flags & flags) != 0) ready.push_back(id);
    int count = 0;
    for (Id id : ready) {
        auto found = watches_.find(id);
        if (found == watches_.end()) continue;  // removed by an earlier callback
        auto callback = found->second.ready;
        // Error is passed on even if the watch didn't request it: Readable watched, Readable and
        // Error signalled, both reported.
        callback(flags & (found->second.flags | Error));
        ++count;
    }
    return count;
}

} // namespace quorl::platform
