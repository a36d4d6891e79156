/*
 * Exercises a handoff where one side publishes owned plans and the other takes a plain pointer to
 * the newest one. Plans add their destruction to a counter in the fixture, so a test can tell
 * which call freed a pending, retired or current plan. Freeing shows up in publish and in the
 * handoff's destructor, while take leaves the count alone. The last test runs both sides on two
 * threads.
 */
#include "core/audio/PlanHandoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <thread>

using quorl::audio::PlanHandoff;

namespace {

// A plan that counts its own destruction, so the tests can see who frees what and when.
struct Plan {
    Plan(int v, std::atomic<int>* d) : value(v), destroyed(d) {}
    ~Plan() { destroyed->fetch_add(1, std::memory_order_relaxed); }
    int value;
    std::atomic<int>* destroyed;
};

class Handoff : public ::testing::Test {
protected:
    std::unique_ptr<Plan> plan(int v) { return std::make_unique<Plan>(v, &destroyed); }
    // Lives in the fixture, so it outlasts the handoffs local to the tests, whose destructors
    // still add to it.
    std::atomic<int> destroyed{0};
};

} // namespace

TEST_F(Handoff, SecondPublishBeforeATakeFreesTheFirstAndOnlyTheSecondIsTaken) {
    PlanHandoff<Plan> handoff;
    EXPECT_EQ(handoff.take(), nullptr);
    handoff.publish(plan(1));
    handoff.publish(plan(2));
    EXPECT_EQ(destroyed.load(), 1);
    const Plan* taken = handoff.take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 2);
    EXPECT_EQ(handoff.take(), taken);  // nothing new: the current plan stays
}

TEST_F(Handoff, RetiredPlanLivesUntilTheNextPublish) {
    PlanHandoff<Plan> handoff;
    handoff.publish(plan(1));
    handoff.take();
    handoff.publish(plan(2));
    EXPECT_EQ(handoff.take()->value, 2);  // plan 1 is now retired, not freed
    EXPECT_EQ(destroyed.load(), 0);
    handoff.take();
    EXPECT_EQ(destroyed.load(), 0);
    handoff.publish(plan(3));  // collects plan 1
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(handoff.take()->value, 3);
}

TEST_F(Handoff, TakeCallsBackWithBothPlansBeforeRetiring) {
    PlanHandoff<Plan> handoff;
    handoff.publish(plan(1));
    int calls = 0;
    // The callback runs inside take and only when a new plan is waiting; on the first take there
    // is no previous plan, so it gets null.
    handoff.take([&](const Plan* previous, const Plan* next) noexcept {
        ++calls;
        EXPECT_EQ(previous, nullptr);
        EXPECT_EQ(next->value, 1);
    });
    handoff.publish(plan(2));
    handoff.take([&](const Plan* previous, const Plan* next) noexcept {
        ++calls;
        EXPECT_EQ(previous->value, 1);
        EXPECT_EQ(next->value, 2);
    });
    // Nothing was published since the last take, so the callback is not called and the count stays
    // at 2.
    handoff.take([&](const Plan*, const Plan*) noexcept { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST_F(Handoff, DestructionFreesPendingRetiredAndCurrent) {
    {
        PlanHandoff<Plan> handoff;
        handoff.publish(plan(1));
        handoff.take();
        handoff.publish(plan(2));
        handoff.take();            // 1 retired, 2 current
        handoff.publish(plan(3));  // frees 1, 3 pending
        EXPECT_EQ(destroyed.load(), 1);
    }
    EXPECT_EQ(destroyed.load(), 3);
}

TEST_F(Handoff, AudioThreadSeesOnlyNewerPlansAndEveryPlanIsFreedOnce) {
    constexpr int kPlans = 20000;
    std::atomic<bool> done{false};
    std::latch start(2);
    int decreases = 0;
    int lastSeen = 0;
    {
        PlanHandoff<Plan> handoff;
        std::thread audio([&] {
            start.arrive_and_wait();
            // Keeps taking like a render callback until the control side is done, then once more.
            for (bool finished = false; !finished;) {
                // Read before the take, not after: once this sees true, every publish has
                // happened, so the take below still picks up the last plan.
                finished = done.load(std::memory_order_acquire);
                if (const Plan* p = handoff.take()) {
                    if (p->value < lastSeen) ++decreases;
                    lastSeen = p->value;
                }
            }
        });
        std::thread control([&] {
            start.arrive_and_wait();
            for (int i = 1; i <= kPlans; ++i) handoff.publish(plan(i));
            done.store(true, std::memory_order_release);
        });
        control.join();
        audio.join();
    }
    // Both threads are joined by now, which makes the plain ints written on the audio thread
    // readable here.
    EXPECT_EQ(decreases, 0);
    EXPECT_EQ(destroyed.load(), kPlans);
    EXPECT_GT(lastSeen, 0);
}
