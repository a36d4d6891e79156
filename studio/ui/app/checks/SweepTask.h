#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "studio/model/seams/TimerService.h"

namespace quorl::studio {

// A self-check's task: a coroutine on the main thread that starts at once and frees itself when
// it ends. Its waits suspend it on the timer service (virtual time in tests) while the
// application keeps running and drawing.
class SweepTask {
public:
    struct promise_type {
        SweepTask get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// `co_await wait(...)`: resumes after `delay` on `timers`, or at once when the guard (the
// session or window the task works on) goes first; the task then sees it gone and finishes.
class SweepWait {
public:
    SweepWait(TimerService& timers, std::chrono::nanoseconds delay, QObject* guard = nullptr)
        : timers_(timers), delay_(delay), guard_(guard) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) {
        auto state = std::make_shared<State>();
        state->task = task;
        state->timers = &timers_;
        state->timer = timers_.singleShot(delay_, [state] { state->resume(false); });
        if (guard_ != nullptr)
            state->gone = QObject::connect(guard_, &QObject::destroyed, [state] { state->resume(true); });
    }
    void await_resume() const noexcept {}

private:
    // Shared by the timer and the guard's signal; whichever comes first resumes, once.
    struct State {
        std::coroutine_handle<> task;
        TimerService* timers = nullptr;
        TimerService::TimerID timer = 0;
        QMetaObject::Connection gone;
        bool resumed = false;
        void resume(bool fromGuard) {
            if (resumed) return;
            resumed = true;
            if (fromGuard) timers->cancel(timer);
            QObject::disconnect(gone);
            task.resume();
        }
    };
    TimerService& timers_;
    std::chrono::nanoseconds delay_;
    QObject* guard_;
};

inline SweepWait wait(TimerService& timers, std::chrono::nanoseconds delay, QObject* guard = nullptr) {
    return {timers, delay, guard};
}

// `co_await until(...)`: looks at `done` now and then every `every`, and resumes once it holds
// or `timeout` has passed on the service's time (counted in steps of `every`); `ready()` says
// which. A guard that goes away ends the wait at once.
class SweepUntil {
public:
    SweepUntil(TimerService& timers, std::function<bool()> done, std::chrono::nanoseconds every,
               std::chrono::nanoseconds timeout, QPointer<QObject> guard)
        : timers_(timers), done_(std::move(done)), every_(every), timeout_(timeout), guard_(std::move(guard)),
          guarded_(!guard_.isNull()) {}
    bool await_ready() { return gone() || done_(); }
    void await_suspend(std::coroutine_handle<> task) { step(task, std::chrono::nanoseconds(0)); }
    // Whether the condition held (false after the timeout or with the guard gone).
    bool await_resume() { return !gone() && done_(); }

private:
    bool gone() const { return guarded_ && guard_.isNull(); }
    void step(std::coroutine_handle<> task, std::chrono::nanoseconds waited) {
        timers_.singleShot(every_, [this, task, waited] {
            const auto now = waited + every_;
            if (gone() || done_() || now >= timeout_) task.resume();
            else step(task, now);
        });
    }
    TimerService& timers_;
    std::function<bool()> done_;
    std::chrono::nanoseconds every_, timeout_;
    QPointer<QObject> guard_;
    bool guarded_;
};

inline SweepUntil until(TimerService& timers, std::function<bool()> done, std::chrono::nanoseconds every,
                        std::chrono::nanoseconds timeout, QObject* guard = nullptr) {
    return {timers, std::move(done), every, timeout, QPointer<QObject>(guard)};
}

// Where a self-check's lines go: whole lines on standard output, which is made line-buffered
// when the first is written so that a killed run still shows what it printed. Tests collect
// the lines instead. Numbers in lines come from `decimalText` and `fixedText`, never a
// locale's printf.
class SweepOutput {
public:
    SweepOutput() = default;
    explicit SweepOutput(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
    void line(const std::string& text);

private:
    std::function<void(const std::string&)> sink_;
};

} // namespace quorl::studio
