#include "studio/model/remote/RemoteMainQueue.h"

#include "studio/model/seams/TimerService.h"

#include <mutex>
#include <unordered_map>

namespace quorl::studio {

// What the posted work reaches: it outlives the queue object so that work already handed to the
// timer service finds the queue gone (and does nothing) instead of a dangling pointer.
struct RemoteMainQueue::Shared {
    TimerService* timers;
    Clock clock;
    std::mutex mutex;
    bool closed = false;
    TimerId nextId = 1;
    // Timers not yet run or cancelled, with the service's id once the main thread made it.
    std::unordered_map<TimerId, TimerService::TimerID> pending;
};

RemoteMainQueue::RemoteMainQueue(TimerService& timers, Clock clock) : shared_(std::make_shared<Shared>()) {
    shared_->timers = &timers;
    shared_->clock = clock ? std::move(clock) : Clock(remotelink::monotonicNow);
}

RemoteMainQueue::~RemoteMainQueue() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    // The service's timers still hold `shared_`; closed, they run nothing when they fire.
    shared_->pending.clear();
}

void RemoteMainQueue::post(Task task) {
    shared_->timers->post([shared = shared_, task = std::move(task)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed) return;
        }
        task();
    });
}

remotelink::IQueue::TimerId RemoteMainQueue::postAfter(std::chrono::nanoseconds delay, Task task) {
    TimerId id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        id = shared_->nextId++;
        shared_->pending.emplace(id, 0);
    }
    // Timers belong to the main thread: the hop makes the timer there, whatever thread posted.
    shared_->timers->post([shared = shared_, id, delay, task = std::move(task)]() mutable {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->closed || shared->pending.count(id) == 0) return; // cancelled meanwhile
        }
        const TimerService::TimerID timer =
            shared->timers->singleShot(std::max(delay, std::chrono::nanoseconds(0)), [shared, id, task = std::move(task)] {
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->closed || shared->pending.erase(id) == 0) return;
                }
                task();
            });
        std::lock_guard lock(shared->mutex);
        if (const auto found = shared->pending.find(id); found != shared->pending.end()) found->second = timer;
    });
    return id;
}

bool RemoteMainQueue::cancel(TimerId id) {
    TimerService::TimerID timer = 0;
    {
        std::lock_guard lock(shared_->mutex);
        const auto found = shared_->pending.find(id);
        if (found == shared_->pending.end()) return false;
        timer = found->second;
        shared_->pending.erase(found);
    }
    // Forgetting the id already keeps the task from running; the service's own timer is
    // cancelled on the main thread, where timers live.
    if (timer != 0) shared_->timers->post([shared = shared_, timer] { shared->timers->cancel(timer); });
    return true;
}

std::chrono::nanoseconds RemoteMainQueue::now() const { return shared_->clock(); }

} // namespace quorl::studio
