/*
 * Runs timers against a virtual clock that only `advance` moves, on the thread that calls it. Each
 * round drains the posted work, picks the earliest due timer and runs it, until none is left
 * within the span. A lock guards just the posted queue, so other threads may post but not touch
 * the timers.
 */
#include "studio/model/seams/FakeTimerService.h"

#include <algorithm>

namespace quorl::studio {

FakeTimerService::FakeTimerService(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

TimerService::TimerID FakeTimerService::singleShot(std::chrono::nanoseconds delay, std::function<void()> work) {
    const TimerID id = nextID_++;
    timers_[id] = Entry{now_ + std::max(delay, std::chrono::nanoseconds(0)), std::chrono::nanoseconds(0), std::move(work)};
    return id;
}

TimerService::TimerID FakeTimerService::repeating(std::chrono::nanoseconds interval, std::function<void()> work) {
    // A repeating timer of no interval would spin forever within one advance.
    const auto step = std::max(interval, std::chrono::nanoseconds(1));
    const TimerID id = nextID_++;
    timers_[id] = Entry{now_ + step, step, std::move(work)};
    return id;
}

void FakeTimerService::cancel(TimerID id) { timers_.erase(id); }

void FakeTimerService::post(std::function<void()> work) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
}

bool FakeTimerService::runPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(postedMutex_);
        // Taken out under the lock but run without it, so posted work can itself post without a
        // deadlock.
        batch.swap(posted_);
    }
    for (auto& work : batch) work();
    return !batch.empty();
}

void FakeTimerService::advance(std::chrono::nanoseconds span) {
    const auto end = now_ + std::max(span, std::chrono::nanoseconds(0));
    for (;;) {
        while (runPosted()) {
        }
        auto next = timers_.end();
        // The strict comparison over ascending ids keeps the timer made first on a tie.
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
        if (next == timers_.end()) break;
        now_ = std::max(now_, next->second.due);
        std::function<void()> work;
        if (next->second.interval.count() == 0) {
            work = std::move(next->second.work);
            timers_.erase(next);
        } else {
            // Counts from the due time, not from when the work ends: an interval of 10 advanced by
            // 25 fires at 10 and 20 and is next due at 30.
            next->second.due += next->second.interval;
            work = next->second.work; // the entry may be cancelled by the work itself
        }
        work();
    }
    now_ = end;
}

} // namespace quorl::studio
