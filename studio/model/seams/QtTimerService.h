#pragma once

#include "studio/model/seams/TimerService.h"

#include <map>
#include <memory>

class QObject;
class QTimer;

namespace quorl::studio {

// The program's timer service: precise `QTimer`s on the thread that made the service (the
// main thread). `post` is safe from any thread; it queues the work on that thread.
class QtTimerService final : public TimerService {
public:
    QtTimerService();
    ~QtTimerService() override;

    TimerID singleShot(std::chrono::nanoseconds delay, std::function<void()> work) override;
    TimerID repeating(std::chrono::nanoseconds interval, std::function<void()> work) override;
    // A repeating timer that rests with `IdlePolls`.
    TimerID poll(std::chrono::nanoseconds interval, std::function<void()> work) override;
    void cancel(TimerID id) override;
    void post(std::function<void()> work) override;

private:
    TimerID start(std::chrono::nanoseconds interval, bool single, std::function<void()> work);

    std::unique_ptr<QObject> context_;
    TimerID nextID_ = 1;
    std::map<TimerID, QTimer*> timers_;
};

} // namespace quorl::studio
