#pragma once

#include "remotelink/transport/IQueue.h"

#include <queue>
#include <unordered_set>
#include <vector>

namespace quorl::remotelink {

// Pending tasks ordered by deadline, then by posting order. Not locked: its queue guards it.
class TimerHeap {
public:
    IQueue::TimerId push(std::chrono::nanoseconds deadline, IQueue::Task task);
    bool cancel(IQueue::TimerId id);
    bool empty() const { return heap_.empty(); }
    // The earliest deadline; only when not empty.
    std::chrono::nanoseconds nextDeadline() const { return heap_.top().deadline; }
    // Takes the earliest task whose deadline is at or before `now`, skipping cancelled ones.
    bool popDue(std::chrono::nanoseconds now, IQueue::Task& out);
    void clear();

private:
    struct Entry {
        std::chrono::nanoseconds deadline;
        IQueue::TimerId id;
        mutable IQueue::Task task;
        bool operator>(const Entry& other) const {
            return deadline != other.deadline ? deadline > other.deadline : id > other.id;
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
    std::unordered_set<IQueue::TimerId> pending_;
    IQueue::TimerId nextId_ = 1;
};

} // namespace quorl::remotelink
