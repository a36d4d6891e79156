/*
 * Runs timed and posted work on Qt's event loop. Starting a timer makes a QTimer owned by one
 * context object and files it under a new id, which stays known until a single shot fires or
 * `cancel` removes it. Destroying the context drops its timers and any posts still queued.
 */
#include "studio/model/seams/QtTimerService.h"

#include "studio/model/seams/IdlePolls.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace quorl::studio {

QtTimerService::QtTimerService() : context_(std::make_unique<QObject>()) {}

QtTimerService::~QtTimerService() = default; // the timers are children of the context

TimerService::TimerID QtTimerService::start(std::chrono::nanoseconds interval, bool single,
                                            std::function<void()> work) {
    const TimerID id = nextID_++;
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(single);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval);
    // The cast truncates, so a repeating 0.4 ms becomes 0 and is raised to 1, or it would fire on
    // every pass of the event loop. A single shot may stay at 0.
    timer->setInterval(std::max(ms, std::chrono::milliseconds(single ? 0 : 1)));
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, single, work = std::move(work)] {
        if (single) {
            // Forget the timer before the work runs, so the work may start new ones freely.
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            it->second->deleteLater();
            timers_.erase(it);
            // This call's own copy does not depend on the timer or its connection while the work
            // runs.
            auto keep = work;
            keep();
        } else {
            work();
        }
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

TimerService::TimerID QtTimerService::singleShot(std::chrono::nanoseconds delay, std::function<void()> work) {
    return start(delay, true, std::move(work));
}

TimerService::TimerID QtTimerService::repeating(std::chrono::nanoseconds interval, std::function<void()> work) {
    return start(interval, false, std::move(work));
}

TimerService::TimerID QtTimerService::poll(std::chrono::nanoseconds interval, std::function<void()> work) {
    const TimerID id = start(interval, false, std::move(work));
    IdlePolls::shared().add(timers_[id]);
    return id;
}

void QtTimerService::cancel(TimerID id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    IdlePolls::release(it->second);
    it->second->stop();
    // Deletion waits for the event loop because a repeating timer's work may cancel its own timer
    // while the timeout is still being delivered.
    it->second->deleteLater();
    timers_.erase(it);
}

void QtTimerService::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

} // namespace quorl::studio
