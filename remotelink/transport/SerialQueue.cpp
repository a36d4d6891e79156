/*
 * Runs tasks one at a time on an owned thread, which sleeps until the nearest deadline or a
 * wake-up. `postAfter` stores a task under the mutex and wakes the thread, so that a new, earlier
 * deadline shortens the sleep. The destructor sets `stopping_`, joins, and only then discards what
 * is left.
 */
#include "remotelink/transport/SerialQueue.h"

#include <pthread.h>

namespace quorl::remotelink {

// `thread_` is declared last, so the members that `run` uses exist before it starts.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {
    if (!label_.empty()) pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Dropped tasks may hold objects whose destructors post here: they run with the lock free.
    TimerHeap dropped;
    {
        std::lock_guard lock(mutex_);
        std::swap(dropped, timers_);
    }
}

void SerialQueue::post(Task task) { postAfter(std::chrono::nanoseconds(0), std::move(task)); }

IQueue::TimerId SerialQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    TimerId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = timers_.push(monotonicNow() + std::max(delay, std::chrono::nanoseconds(0)), std::move(task));
    }
    wake_.notify_all();
    return id;
}

bool SerialQueue::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    return timers_.cancel(id);
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Task task;
        if (timers_.popDue(monotonicNow(), task)) {
            lock.unlock();
            task();
            task = nullptr; // its captures are released off the lock too
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
        } else {
            const auto wait = timers_.nextDeadline() - monotonicNow();
            // A cancelled timer can still set this deadline; waking for it costs one pass, in
            // which `popDue` drops it.
            wake_.wait_for(lock, wait);
        }
    }
}

} // namespace quorl::remotelink
