#include "core/platform/DeviceQueue.h"

#include <future>

#include "core/realtime/RealtimeThread.h"

namespace quorl::platform {

DeviceQueue::~DeviceQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool DeviceQueue::ensureWorker() {
    if (worker_.joinable()) return true;
    try {
        worker_ = std::thread([this] { workerMain(); });
        return true;
    } catch (...) {
        return false;
    }
}

bool DeviceQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stop_ || !ensureWorker()) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void DeviceQueue::drain() {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    if (!post([&done] { done.set_value(); })) return;
    finished.wait();
}

void DeviceQueue::setTick(std::function<void()> tick, std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        if (!tick || interval.count() <= 0) {
            tick_ = nullptr;
            interval_ = std::chrono::milliseconds(0);
        } else {
            if (stop_ || !ensureWorker()) return;
            tick_ = std::move(tick);
            interval_ = interval;
        }
    }
    wake_.notify_one();
}

void DeviceQueue::workerMain() {
    realtime::nameThisThread("Quorl devices");
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (tick_) {
            const auto interval = interval_;
            if (wake_.wait_for(lock, interval, [this] { return stop_ || !tasks_.empty(); })) continue;
            if (!tick_) continue;
            std::function<void()> tick = tick_;
            lock.unlock();
            tick();
            lock.lock();
        } else {
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty() || tick_; });
        }
    }
}

} // namespace quorl::platform
