// The change queue on virtual time: one batch per 1/60 s window with the last value of each
// parameter, posts from many threads, and a second window for a post after the flush.

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "studio/model/plugins/ParameterChangeQueue.h"
#include "studio/model/seams/FakeTimerService.h"

namespace quorl::studio {
namespace {

using Batch = ParameterChangeQueue::Batch;

class ChangeQueue : public ::testing::Test {
protected:
    FakeTimerService timers;
    std::vector<Batch> batches;
    ParameterChangeQueue queue{timers, [this](Batch batch) { batches.push_back(std::move(batch)); }};
    static constexpr auto justBefore = ParameterChangeQueue::window - std::chrono::nanoseconds(1);
};

TEST_F(ChangeQueue, CoalescesAWindowIntoOneBatchOfLastValues) {
    queue.post("A", 7, 0.1);
    queue.post("A", 7, 0.2);
    queue.post("B", 3, 1.0);
    timers.advance(justBefore);
    EXPECT_TRUE(batches.empty());
    timers.advance(std::chrono::nanoseconds(1));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (Batch{{"A", {{7, 0.2}}}, {"B", {{3, 1.0}}}}));
    EXPECT_EQ(timers.pendingTimers(), 0u); // only the first post set a timer
}

TEST_F(ChangeQueue, APostAfterTheFlushOpensASecondWindow) {
    queue.post("A", 1, 0.5);
    timers.advance(ParameterChangeQueue::window);
    ASSERT_EQ(batches.size(), 1u);
    queue.post("A", 1, 0.6);
    timers.advance(justBefore);
    EXPECT_EQ(batches.size(), 1u);
    timers.advance(std::chrono::nanoseconds(1));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], (Batch{{"A", {{1, 0.6}}}}));
}

// The flush hands over the batch outside the lock: a post from inside it lands in the next.
TEST_F(ChangeQueue, AFlushMayPostIntoTheNextWindow) {
    ParameterChangeQueue* self = nullptr;
    std::vector<Batch> seen;
    ParameterChangeQueue reentrant(timers, [&](Batch batch) {
        seen.push_back(std::move(batch));
        if (seen.size() == 1) self->post("A", 2, 2.0);
    });
    self = &reentrant;
    reentrant.post("A", 1, 1.0);
    timers.advance(2 * ParameterChangeQueue::window);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Batch{{"A", {{2, 2.0}}}}));
}

TEST_F(ChangeQueue, PostsFromEightThreadsReachOneBatch) {
    constexpr int threads = 8, posts = 500;
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            const std::string processor = t % 2 == 0 ? "even" : "odd";
            for (int i = 0; i < posts; ++i) queue.post(processor, std::uint64_t(t), double(i));
        });
    for (auto& worker : workers) worker.join();
    timers.advance(ParameterChangeQueue::window);
    ASSERT_EQ(batches.size(), 1u);
    Batch expected;
    for (int t = 0; t < threads; ++t) expected[t % 2 == 0 ? "even" : "odd"][std::uint64_t(t)] = posts - 1;
    EXPECT_EQ(batches[0], expected);
}

TEST_F(ChangeQueue, AFlushDueAfterTheQueueIsGoneDoesNothing) {
    bool called = false;
    {
        ParameterChangeQueue shortLived(timers, [&](Batch) { called = true; });
        shortLived.post("A", 1, 1.0);
    }
    timers.advance(ParameterChangeQueue::window);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace quorl::studio
