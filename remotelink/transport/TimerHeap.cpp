/*
 * Keeps timers in a heap while a separate set of ids says which are still live, so cancelling
 * erases only the id and the dead entry stays until it reaches the top.
 */
#include "remotelink/transport/TimerHeap.h"

#include <ctime>

namespace quorl::remotelink {

std::chrono::nanoseconds monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

IQueue::TimerId TimerHeap::push(std::chrono::nanoseconds deadline, IQueue::Task task) {
    const IQueue::TimerId id = nextId_++;
    heap_.push(Entry{deadline, id, std::move(task)});
    pending_.insert(id);
    return id;
}

bool TimerHeap::cancel(IQueue::TimerId id) { return pending_.erase(id) > 0; }

bool TimerHeap::popDue(std::chrono::nanoseconds now, IQueue::Task& out) {
    while (!heap_.empty()) {
        const Entry& top = heap_.top();
        if (pending_.count(top.id) == 0) { // cancelled
            heap_.pop();
            continue;
        }
        if (top.deadline > now) return false;
        // The heap shows its top as const; `task` is mutable so that it can be moved out, which
        // leaves the ordering keys intact for `pop`.
        out = std::move(top.task);
        pending_.erase(top.id);
        heap_.pop();
        return true;
    }
    return false;
}

void TimerHeap::clear() {
    heap_ = {};
    pending_.clear();
}

} // namespace quorl::remotelink
