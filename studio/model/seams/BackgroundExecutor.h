#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorl::studio {

// Where work that must leave the main thread runs (package loads, decodes). Work hands its
// result back through the timer service's `post` or a queued call guarded by the receiver.
class BackgroundExecutor {
public:
    virtual ~BackgroundExecutor() = default;
    // [any-thread] Queues `work`; it runs later on some other thread (or when a test says so).
    virtual void run(std::function<void()> work) = 0;
};

// The program's executor: a bounded thread pool, so a burst of work never starts more threads
// than the machine has cores. Waits for running work when destroyed.
class ThreadPoolExecutor final : public BackgroundExecutor {
public:
    explicit ThreadPoolExecutor(int maxThreads = 0); // 0: one per core, at least 1
    ~ThreadPoolExecutor() override;
    void run(std::function<void()> work) override;
    void waitForDone();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// Tests run queued work by hand on the calling thread.
class ManualExecutor final : public BackgroundExecutor {
public:
    void run(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    // Runs everything queued so far and whatever that work queues; returns how many ran.
    std::size_t runAll() {
        std::size_t count = 0;
        for (;;) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(queue_);
            }
            if (batch.empty()) return count;
            for (auto& work : batch) work();
            count += batch.size();
        }
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
};

} // namespace quorl::studio
