#pragma once

#include "remotelink/transport/IQueue.h"
#include "remotelink/transport/TimerHeap.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quorl::remotelink {

// A serial queue on a thread of its own. Destroying it stops the thread after the running task;
// tasks not yet started are dropped. Must not be destroyed from one of its own tasks.
class SerialQueue final : public IQueue {
public:
    // `label` names the queue (and, cut to 15 bytes, its thread) in debuggers and traces.
    explicit SerialQueue(std::string label = {});
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    TimerId postAfter(std::chrono::nanoseconds delay, Task task) override;
    bool cancel(TimerId id) override;
    std::chrono::nanoseconds now() const override { return monotonicNow(); }

    const std::string& label() const { return label_; }
    // Whether the caller runs on this queue's thread (a synchronous wait from it would hang).
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    const std::string label_;

    std::mutex mutex_;
    std::condition_variable wake_;
    TimerHeap timers_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quorl::remotelink
