#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/transport/TimerHeap.h"

#include <condition_variable>
#include <mutex>

namespace quorl::remotelink {

// A serial queue in virtual time for tests: nothing runs until the test drives it. Posting is
// safe from any thread (a reactor posting from its own), so a loopback test can wait for the
// next task instead of sleeping.
class ManualQueue final : public IQueue {
public:
    void post(Task task) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool cancel(TimerId id) override;
    std::chrono::nanoseconds now() const override;

    // Runs every task due at the current virtual time, those they post included; the count run.
    std::size_t runUntilIdle();
    // Moves virtual time forward by `delay`, running timers at their deadlines in order.
    void advance(std::chrono::nanoseconds delay);
    // Runs due tasks and waits (really) for more until `done` holds or `limit` passes; whether it
    // held. For loopback tests whose tasks come from the reactor thread.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    TimerHeap timers_;
    std::chrono::nanoseconds now_{0};
};

} // namespace quorl::remotelink
