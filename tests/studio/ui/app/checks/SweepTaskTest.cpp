/*
 * Runs a coroutine task on a fake timer service and reads from a log of numbers how far it got.
 * Calling the task runs it at once up to its first wait. After that it moves on only when the
 * clock is advanced or its guard object is destroyed.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "studio/model/seams/FakeTimerService.h"
#include "studio/ui/app/checks/SweepTask.h"

namespace {

using namespace std::chrono_literals;
using quorl::studio::FakeTimerService;
using quorl::studio::SweepTask;

// As the sweeps do: after each wait, a gone guard ends the task.
SweepTask steps(FakeTimerService& timers, QObject* guard, std::vector<int>& seen) {
    QPointer<QObject> alive(guard);
    seen.push_back(1);
    co_await quorl::studio::wait(timers, 1s, guard);
    if (!alive) {
        seen.push_back(-2);
        co_return;
    }
    seen.push_back(2);
    // Two entries are already in the log, so the condition holds at the first look and 3 follows
    // in the same instant as 2.
    auto ready = quorl::studio::until(timers, [&seen] { return seen.size() >= 2; }, 20ms, 10s, guard);
    const bool held = co_await ready;
    seen.push_back(held ? 3 : -3);
}

TEST(SweepTask, WaitsOnTheTimerServiceInVirtualTime) {
    FakeTimerService timers;
    auto guard = std::make_unique<QObject>();
    std::vector<int> seen;
    steps(timers, guard.get(), seen);
    EXPECT_EQ(seen, std::vector<int>{1});
    timers.advance(999ms);
    EXPECT_EQ(seen, std::vector<int>{1});
    timers.advance(1ms);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(SweepTask, AWaitWhoseGuardGoesResumesAtOnce) {
    FakeTimerService timers;
    auto guard = std::make_unique<QObject>();
    std::vector<int> seen;
    steps(timers, guard.get(), seen);
    guard.reset();
    // Resumed without time passing.
    EXPECT_EQ(seen, (std::vector<int>{1, -2}));
    timers.advance(2s);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SweepTask, UntilGivesUpAfterItsTimeout) {
    FakeTimerService timers;
    bool result = true;
    bool ended = false;
    // The references come in as parameters, since captures would die with this temporary closure
    // while the coroutine still waits.
    [](FakeTimerService& t, bool& out, bool& done) -> SweepTask {
        auto never = quorl::studio::until(t, [] { return false; }, 20ms, 100ms);
        out = co_await never;
        done = true;
    }(timers, result, ended);
    // Four steps of 20 ms; the next one reaches the limit of 100.
    timers.advance(80ms);
    EXPECT_FALSE(ended);
    timers.advance(20ms);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(result);
}

} // namespace
