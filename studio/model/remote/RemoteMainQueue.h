#pragma once

#include "remotelink/transport/IQueue.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quorl::studio {

class TimerService;

// The studio's main thread as a queue of the remote link: connections and line channels whose
// owner lives on the main thread deliver here. Posting and cancelling work from any thread;
// timers are made on the main thread through the timer service (virtual time in tests). The
// service must outlive this queue; tasks still pending when the queue goes are dropped.
class RemoteMainQueue final : public remotelink::IQueue {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    // `clock` defaults to the monotonic clock; tests pass the fake service's virtual time.
    explicit RemoteMainQueue(TimerService& timers, Clock clock = {});
    ~RemoteMainQueue() override;
    RemoteMainQueue(const RemoteMainQueue&) = delete;
    RemoteMainQueue& operator=(const RemoteMainQueue&) = delete;

    void post(Task task) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool cancel(TimerId id) override;
    std::chrono::nanoseconds now() const override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace quorl::studio
