#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorl::remotelink {

// A serial queue: tasks run one at a time, in order of their deadlines, and tasks with the same
// deadline in the order they were posted. Every callback of a connection or channel runs on the
// queue its owner gave it.
class IQueue {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    virtual ~IQueue() = default;

    // [any-thread] Runs `task` as soon as possible.
    virtual void post(Task task) = 0;
    // [any-thread] Runs `task` once `delay` has passed; the id cancels it.
    virtual TimerId postAfter(std::chrono::nanoseconds delay, Task task) = 0;
    // [any-thread] Drops a timer that has not started; false when it ran, runs or is unknown.
    virtual bool cancel(TimerId id) = 0;
    // [any-thread] The queue's monotonic clock.
    virtual std::chrono::nanoseconds now() const = 0;
};

// The monotonic clock in nanoseconds (CLOCK_MONOTONIC).
std::chrono::nanoseconds monotonicNow();

} // namespace quorl::remotelink
