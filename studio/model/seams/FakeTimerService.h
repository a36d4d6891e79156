#pragma once

#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/TimerService.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace quorl::studio {

// Virtual time for tests: nothing fires until `advance` moves the clock past it, and both
// clocks read the virtual time, so a test sees exactly the steps it asks for.
class FakeTimerService final : public TimerService, public Clocks {
public:
    explicit FakeTimerService(std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
                                  std::chrono::seconds(1'800'000'000)});

    TimerID singleShot(std::chrono::nanoseconds delay, std::function<void()> work) override;
    TimerID repeating(std::chrono::nanoseconds interval, std::function<void()> work) override;
    void cancel(TimerID id) override;
    // Thread-safe: posted work waits in its own queue and runs at the next `advance`.
    void post(std::function<void()> work) override;

    // Runs posted work, then every timer due within `span` in time order (ties in the order
    // they were made), moving the clock to each one's time; work a timer adds is seen too.
    void advance(std::chrono::nanoseconds span);
    void runPending() { advance(std::chrono::nanoseconds(0)); }

    std::chrono::nanoseconds now() const { return now_; }
    std::size_t pendingTimers() const { return timers_.size(); }

    std::chrono::steady_clock::time_point monotonic() const override {
        return std::chrono::steady_clock::time_point{std::chrono::duration_cast<std::chrono::steady_clock::duration>(now_)};
    }
    std::chrono::system_clock::time_point wall() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
    }

private:
    struct Entry {
        std::chrono::nanoseconds due{};
        std::chrono::nanoseconds interval{}; // 0 for a single shot
        std::function<void()> work;
    };
    bool runPosted();

    std::chrono::system_clock::time_point wallStart_;
    std::chrono::nanoseconds now_{0};
    TimerID nextID_ = 1;
    std::map<TimerID, Entry> timers_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};

} // namespace quorl::studio
