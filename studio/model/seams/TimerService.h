#pragma once

#include "studio/model/seams/MainThreadScheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorl::studio {

// The main thread's timers: single-shot, repeating and cancellable. It is also the scheduler
// the engine bridge takes, so the program runs one Qt-backed service and tests one fake.
// Timers are made, fired and cancelled on the main thread; `post` may be called from any
// thread. The service must outlive every timer made on it.
class TimerService : public MainThreadScheduler {
public:
    using TimerID = std::uint64_t; // 0 names no timer

    // Runs `work` once after `delay`. The id cancels it until it has run.
    virtual TimerID singleShot(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
    // Runs `work` every `interval` until cancelled.
    virtual TimerID repeating(std::chrono::nanoseconds interval, std::function<void()> work) = 0;
    // The same for a display-rate poll of what changes only with the program's own activity
    // or the engine's sound: the program's service rests it while neither happens.
    virtual TimerID poll(std::chrono::nanoseconds interval, std::function<void()> work) {
        return repeating(interval, std::move(work));
    }
    // Forgets the timer; an id that already ran, was cancelled or is 0 is ignored.
    virtual void cancel(TimerID id) = 0;

    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        singleShot(delay, std::move(work));
    }
};

// Owns one timer of a service and cancels it when destroyed or replaced, so an object that
// dies with a timer pending is never called back.
class Timer {
public:
    Timer() = default;
    Timer(TimerService& service, TimerService::TimerID id) : service_(&service), id_(id) {}
    Timer(Timer&& other) noexcept : service_(other.service_), id_(other.id_) { other.id_ = 0; }
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            cancel();
            service_ = other.service_;
            id_ = other.id_;
            other.id_ = 0;
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel() {
        if (service_ != nullptr && id_ != 0) service_->cancel(id_);
        id_ = 0;
    }
    // Whether a timer is held; a single-shot that already ran still counts until cancelled.
    bool active() const { return id_ != 0; }
    explicit operator bool() const { return active(); }

private:
    TimerService* service_ = nullptr;
    TimerService::TimerID id_ = 0;
};

} // namespace quorl::studio
