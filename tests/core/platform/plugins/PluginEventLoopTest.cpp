/*
 * Drives the manual event loop by hand: advance moves its clock and runs the timers that fall due,
 * and signalFd stands in for a descriptor becoming ready. Callbacks record into locals, so order
 * and count can be compared exactly without waiting for real time. The ids returned on
 * registration later change or remove an entry.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/platform/plugins/PluginEventLoop.h"

namespace quorl::platform {
namespace {

TEST(ManualEventLoop, FiresTimersOncePerPeriodInDueOrderAndStopsWhenRemoved) {
    ManualEventLoop loop;
    std::vector<int> fired;
    const auto slow = loop.addTimer(30, [&] { fired.push_back(30); });
    loop.addTimer(20, [&] { fired.push_back(20); });
    loop.advance(60);
    EXPECT_EQ(fired, (std::vector<int>{20, 30, 20, 30, 20}));  // at 60 the older timer first
    loop.removeTimer(slow);
    fired.clear();
    // The clock stands at 60, so the remaining timer falls due at 80 and 100.
    loop.advance(40);
    EXPECT_EQ(fired, (std::vector<int>{20, 20}));
    EXPECT_EQ(loop.now(), 100u);
}

TEST(ManualEventLoop, ATimerMayRemoveItselfWhileFiringAndAZeroPeriodCountsAsOneMillisecond) {
    ManualEventLoop loop;
    int count = 0;
    PluginEventLoop::Id self = 0;
    // The callback reads self by reference when it fires, by which time the assignment has
    // finished.
    self = loop.addTimer(0, [&] {
        if (++count == 3) loop.removeTimer(self);
    });
    loop.advance(10);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(ManualEventLoop, ReportsReadyDescriptorsOnlyToWatchesWaitingForThat) {
    ManualEventLoop loop;
    std::vector<std::uint32_t> reports;
    const auto watch = loop.addFdWatch(7, PluginEventLoop::Readable,
                                       [&](std::uint32_t flags) { reports.push_back(flags); });
    EXPECT_EQ(loop.addFdWatch(-1, PluginEventLoop::Readable, [](std::uint32_t) {}), 0u);
    EXPECT_EQ(loop.signalFd(7, PluginEventLoop::Writable), 0);
    // Of the two bits signalled, the callback gets just the one its watch waits for.
    EXPECT_EQ(loop.signalFd(7, PluginEventLoop::Readable | PluginEventLoop::Writable), 1);
    ASSERT_TRUE(loop.modifyFdWatch(watch, PluginEventLoop::Writable));
    EXPECT_EQ(loop.signalFd(7, PluginEventLoop::Writable), 1);
    loop.removeFdWatch(watch);
    EXPECT_FALSE(loop.modifyFdWatch(watch, PluginEventLoop::Readable));
    EXPECT_EQ(loop.signalFd(7, PluginEventLoop::Readable), 0);
    EXPECT_EQ(reports, (std::vector<std::uint32_t>{PluginEventLoop::Readable, PluginEventLoop::Writable}));
}

} // namespace
} // namespace quorl::platform
