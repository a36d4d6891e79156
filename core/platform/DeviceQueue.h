#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorl::platform {

// A private serial queue: one worker thread, made on first use, runs the posted tasks one at a
// time in order, so device switches never run concurrently. While a tick is set it also runs
// the tick whenever the interval passes without work (the device watch polls this way).
class DeviceQueue {
public:
    DeviceQueue() = default;
    // [control-thread] Finishes the task in progress, drops the rest and joins the worker.
    ~DeviceQueue();
    DeviceQueue(const DeviceQueue&) = delete;
    DeviceQueue& operator=(const DeviceQueue&) = delete;

    // [any-thread] Queues a task; false when the worker thread cannot be started.
    bool post(std::function<void()> task);
    // [any-thread] Returns once every task posted before it has run. Not from a task.
    void drain();
    // [any-thread] A tick every `interval` (a zero interval or an empty tick removes it).
    void setTick(std::function<void()> tick, std::chrono::milliseconds interval);

private:
    bool ensureWorker();
    void workerMain();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{0};
    bool stop_ = false;
    std::thread worker_;
};

} // namespace quorl::platform
