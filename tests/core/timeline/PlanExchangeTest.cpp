/*
 * Checks the hand-over of playback plans from a publishing thread to a taking one. A published
 * plan replaces one not yet taken, and takeOne fills the caller's plan with the newest, then
 * returns false until another arrives. Clips are stamped with their plan's generation, so a mix of
 * two plans shows up as a clip that disagrees with its header.
 */
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "core/timeline/PlanExchange.h"

using quorl::timeline::PlanExchange;
using quorl::timeline::PlaybackPlan;

namespace {

// The count is stored as asked even above kMaxClips, while the loop stops at that limit, so an
// oversized plan can be built without writing past the clips.
std::unique_ptr<PlaybackPlan> planOf(std::uint64_t generation, std::uint32_t count) {
    auto plan = std::make_unique<PlaybackPlan>();
    plan->generation = generation;
    plan->count = count;
    for (std::uint32_t i = 0; i < count && i < PlaybackPlan::kMaxClips; ++i) {
        plan->clips[i].start = generation;
        plan->clips[i].asset = static_cast<std::uint32_t>(generation);
    }
    return plan;
}

TEST(PlanExchange, FullPlanIsPublishedAndAnOversizedOneLeavesThePreviousInEffect) {
    PlanExchange exchange;
    auto out = std::make_unique<PlaybackPlan>();
    ASSERT_TRUE(exchange.publish(*planOf(1, 1024)));
    EXPECT_FALSE(exchange.publish(*planOf(2, 1025)));
    ASSERT_TRUE(exchange.takeOne(*out));
    EXPECT_EQ(out->generation, 1u);
    EXPECT_EQ(out->count, 1024u);
    EXPECT_FALSE(exchange.takeOne(*out));
}

TEST(PlanExchange, OnlyTheNewestOfSeveralPublishedPlansIsTaken) {
    PlanExchange exchange;
    auto out = std::make_unique<PlaybackPlan>();
    EXPECT_FALSE(exchange.takeOne(*out));
    for (std::uint64_t g = 1; g <= 3; ++g) ASSERT_TRUE(exchange.publish(*planOf(g, 2)));
    ASSERT_TRUE(exchange.takeOne(*out));
    EXPECT_EQ(out->generation, 3u);
    EXPECT_FALSE(exchange.takeOne(*out));
    ASSERT_TRUE(exchange.publish(*planOf(4, 2)));
    ASSERT_TRUE(exchange.takeOne(*out));
    EXPECT_EQ(out->generation, 4u);
}

// The reader must never see a plan half written by the producer: every entry of a taken
// plan carries its generation, and generations only grow.
TEST(PlanExchange, ConcurrentReaderSeesWholePlansInOrder) {
    PlanExchange exchange;
    constexpr std::uint64_t kPlans = 2000;
    std::latch ready(2);
    std::uint64_t torn = 0;
    std::uint64_t backwards = 0;
    std::uint64_t last = 0;
    std::thread reader([&] {
        auto out = std::make_unique<PlaybackPlan>();
        ready.arrive_and_wait();
        // Plans may be skipped, but nothing replaces the last one, so the reader must reach
        // generation 2000. Were that plan lost, this loop would spin and the join below would not
        // return.
        while (last < kPlans) {
            if (!exchange.takeOne(*out)) continue;
            for (std::uint32_t i = 0; i < out->count; ++i) {
                if (out->clips[i].start != out->generation) ++torn;
            }
            if (out->generation < last) ++backwards;
            last = out->generation;
        }
    });
    std::thread writer([&] {
        ready.arrive_and_wait();
        for (std::uint64_t g = 1; g <= kPlans; ++g) exchange.publish(*planOf(g, 64));
    });
    writer.join();
    reader.join();
    // The counters are plain integers that only the reader writes; its join makes them readable
    // here.
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kPlans);
}

} // namespace
