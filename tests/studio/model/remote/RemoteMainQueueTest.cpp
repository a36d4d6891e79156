/*
 * Drives a RemoteMainQueue by a FakeTimerService that is both its scheduler and its clock, so
 * queued work runs only when a test calls runPending or advance. The tests post from a second
 * thread, cancel a timer at different stages of its life, and destroy the queue with work pending.
 */
#include "studio/model/remote/RemoteMainQueue.h"

#include "studio/model/seams/FakeTimerService.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorl::studio {
namespace {

using namespace std::chrono_literals;

class RemoteMainQueueTest : public ::testing::Test {
protected:
    FakeTimerService timers;
    // The clock lambda reads timers, so timers is declared first and outlives the queue.
    std::unique_ptr<RemoteMainQueue> queue =
        std::make_unique<RemoteMainQueue>(timers, [this] { return timers.now(); });
    std::vector<int> order;
};

TEST_F(RemoteMainQueueTest, RunsPostsInOrderAndTimersAtTheirDeadlinesOnTheMainThread) {
    // Posted from another thread, as the reactor posts; joined before the main thread runs.
    std::thread other([&] {
        queue->post([&] { order.push_back(1); });
        // Posted before the 10 ms timer yet expected after it: deadlines decide, not posting
        // order.
        queue->postAfter(20ms, [&] { order.push_back(4); });
        queue->postAfter(10ms, [&] { order.push_back(3); });
        queue->post([&] { order.push_back(2); });
    });
    other.join();
    timers.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    timers.advance(10ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue->now(), 10ms);
    timers.advance(10ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RemoteMainQueueTest, CancelStopsATimerBeforeOrAfterItReachedTheMainThreadOnce) {
    const auto early = queue->postAfter(5ms, [&] { order.push_back(1); });
    EXPECT_TRUE(queue->cancel(early)); // before the hop made the service's timer
    const auto late = queue->postAfter(5ms, [&] { order.push_back(2); });
    timers.runPending();
    EXPECT_TRUE(queue->cancel(late)); // after it
    EXPECT_FALSE(queue->cancel(late));
    const auto ran = queue->postAfter(1ms, [&] { order.push_back(3); });
    // Passes the 5 ms deadlines of both cancelled timers too, so a lone 3 proves neither ran.
    timers.advance(10ms);
    EXPECT_EQ(order, (std::vector<int>{3}));
    EXPECT_FALSE(queue->cancel(ran));
}

TEST_F(RemoteMainQueueTest, WorkPendingWhenTheQueueGoesIsDropped) {
    queue->post([&] { order.push_back(1); });
    queue->postAfter(1ms, [&] { order.push_back(2); });
    queue.reset();
    timers.advance(5ms);
    EXPECT_TRUE(order.empty());
}

} // namespace
} // namespace quorl::studio
