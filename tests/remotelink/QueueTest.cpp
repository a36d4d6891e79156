/*
 * Checks the order in which two queues run their tasks and that cancelled timers stay silent. The
 * manual queue moves its clock when the test says so, which makes deadlines exact; the serial
 * queue runs in real time, so that test waits on a latch.
 */
#include "remotelink/transport/ManualQueue.h"
#include "remotelink/transport/SerialQueue.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <vector>

namespace quorl::remotelink {
namespace {

using namespace std::chrono_literals;

TEST(ManualQueue, RunsByDeadlineThenPostingOrderAndHonoursCancel) {
    ManualQueue queue;
    std::vector<int> order;
    // Posted out of order on purpose: the pushed numbers give the expected order, with the two
    // 10ms timers kept in posting order.
    queue.postAfter(20ms, [&] { order.push_back(4); });
    queue.postAfter(10ms, [&] { order.push_back(2); });
    const auto dropped = queue.postAfter(10ms, [&] { order.push_back(99); });
    queue.postAfter(10ms, [&] {
        order.push_back(3);
        queue.post([&] { order.push_back(31); }); // due at once, at the timer's own time
    });
    queue.post([&] { order.push_back(1); });
    EXPECT_TRUE(queue.cancel(dropped));
    EXPECT_FALSE(queue.cancel(dropped));
    // Runs what is due without moving the clock, so just the plain post counts.
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    queue.advance(15ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 31}));
    EXPECT_EQ(queue.now(), 15ms);
    // 15ms and 5ms reach the 20ms deadline exactly, and a timer due at that moment runs.
    queue.advance(5ms);
    EXPECT_EQ(order.back(), 4);
}

TEST(SerialQueue, KeepsPostingOrderAcrossThreadsAtEqualDeadlines) {
    SerialQueue queue;
    std::mutex mutex;
    std::vector<int> order;
    std::latch done(1);
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    const auto cancelled = queue.postAfter(1h, [&] { ADD_FAILURE() << "a cancelled timer ran"; });
    EXPECT_TRUE(queue.cancel(cancelled));
    // Its deadline is later than those of the hundred posts, so once the latch opens they have
    // run.
    queue.postAfter(1ms, [&] { done.count_down(); });
    done.wait();
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

} // namespace
} // namespace quorl::remotelink
