/*
 * Runs posted tasks on whichever thread drives the queue, against a clock that moves only in
 * `advance`. Tasks enter through `postAfter` and run in `runUntilIdle`, with the mutex released so
 * that a task may post or cancel. `advance` and `runUntil` repeat that drain between clock steps
 * or real waits.
 */
#include "remotelink/transport/ManualQueue.h"

namespace quorl::remotelink {

void ManualQueue::post(Task task) { postAfter(std::chrono::nanoseconds(0), std::move(task)); }

IQueue::TimerId ManualQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    TimerId id = 0;
    {
        std::lock_guard lock(mutex_);
        id = timers_.push(now_ + std::max(delay, std::chrono::nanoseconds(0)), std::move(task));
    }
    posted_.notify_all();
    return id;
}

bool ManualQueue::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    return timers_.cancel(id);
}

std::chrono::nanoseconds ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualQueue::runUntilIdle() {
    std::size_t count = 0;
    while (true) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (!timers_.popDue(now_, task)) return count;
        }
        task();
        ++count;
    }
}

void ManualQueue::advance(std::chrono::nanoseconds delay) {
    std::chrono::nanoseconds target{};
    {
        std::lock_guard lock(mutex_);
        target = now_ + delay;
    }
    // Stepping from deadline to deadline lets a task post again on the way: from 0, `advance` by
    // 10 with a timer at 4 that posts another 3 later runs them at 4 and 7, then ends at 10.
    while (true) {
        runUntilIdle();
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.nextDeadline() > target) {
            now_ = target;
            break;
        }
        now_ = std::max(now_, timers_.nextDeadline());
    }
    runUntilIdle();
}

bool ManualQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        const bool due = !timers_.empty() && timers_.nextDeadline() <= now_;
        // The check and the wait share one hold of the lock, so a post cannot slip in between
        // unnoticed.
        if (!due && posted_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

} // namespace quorl::remotelink
