#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "studio/model/seams/MainThreadScheduler.h"

// A main thread driven by the test: posted work waits until the test runs it, delayed work
// until the test moves virtual time past its due time. Any thread may post; the test can
// wait (on a condition variable, never a sleep) until something is posted.
class ManualScheduler final : public quorl::studio::MainThreadScheduler {
public:
    void post(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(work));
        }
        changed_.notify_all();
    }

    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        timed_.emplace(now_ + delay, std::move(work));
    }

    // Runs the work posted so far, and whatever it posts in turn; the number run.
    std::size_t runPosted() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty())
                    return ran;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
            ++ran;
        }
    }

    // Moves virtual time on by `step`, running every delayed work that falls due on the way.
    void advance(std::chrono::milliseconds step) {
        std::chrono::milliseconds until;
        {
            std::lock_guard lock(mutex_);
            until = now_ + step;
        }
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                auto first = timed_.begin();
                if (first == timed_.end() || first->first > until) {
                    now_ = until;
                    return;
                }
                now_ = first->first;
                work = std::move(first->second);
                timed_.erase(first);
            }
            work();
        }
    }

    // Blocks until at least `count` works are waiting in the post queue.
    void waitForPosted(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return posted_.size() >= count; });
    }

    std::size_t postedCount() const {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }
    std::size_t timedCount() const {
        std::lock_guard lock(mutex_);
        return timed_.size();
    }
    // Every delay asked for so far, in order.
    std::deque<std::chrono::milliseconds> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> posted_;
    std::multimap<std::chrono::milliseconds, std::function<void()>> timed_;
    std::deque<std::chrono::milliseconds> delays_;
    std::chrono::milliseconds now_{0};
};
