/*
 * Checks how StatePublisher feeds each subscription its own bounded queue of revision deltas. A
 * subscription is opened with a capacity and the revision it expects next; publish then queues a
 * delta, ignores it or marks the subscription as lagged. The tests also cover what ends a
 * registration and what a reader can still take afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "core/application/StatePublisher.h"

namespace quorl::application {
namespace {

using Status = StateSubscription::Status;

StateDelta delta(std::uint64_t from, std::uint64_t to) {
    StateDelta d;
    d.fromRevision = from;
    d.toRevision = to;
    d.origin = "o";
    return d;
}

TEST(StatePublisher, DeliversInStepDeltasIgnoresLateOnesAndLagsOnASkip) {
    StatePublisher publisher;
    // Capacity 8, next revision 5: the delta 4 to 5 is in step and moves the expected revision to
    // 6.
    StateSubscription subscription = publisher.subscribe(8, 5);
    publisher.publish(delta(4, 5));
    EXPECT_EQ(subscription.nextRevision(), 6u);
    publisher.publish(delta(3, 4));  // late: already past it
    EXPECT_EQ(subscription.pending(), 1u);
    EXPECT_EQ(subscription.status(), Status::Open);

    publisher.publish(delta(6, 7));  // 5 to 6 was skipped
    EXPECT_EQ(subscription.status(), Status::Lagged);
    EXPECT_EQ(subscription.pending(), 0u);
    EXPECT_FALSE(subscription.tryTake());
    publisher.publish(delta(7, 8));  // a lagged subscription receives nothing more
    EXPECT_EQ(subscription.pending(), 0u);
    // Lagging does not unregister: the subscription still exists and was not closed.
    EXPECT_TRUE(publisher.hasSubscribers());
}

TEST(StatePublisher, FullQueueLosesEverythingQueuedAndLags) {
    StatePublisher publisher;
    StateSubscription slow = publisher.subscribe(2, 1);
    StateSubscription fast = publisher.subscribe(2, 1);
    publisher.publish(delta(0, 1));
    publisher.publish(delta(1, 2));
    ASSERT_EQ(fast.tryTake()->toRevision, 1u);
    ASSERT_EQ(fast.tryTake()->toRevision, 2u);
    EXPECT_EQ(slow.pending(), 2u);

    // slow already holds 2 of 2, so revision 3 does not fit and 1 and 2 are discarded with it;
    // fast was drained and has room.
    publisher.publish(delta(2, 3));
    EXPECT_EQ(slow.status(), Status::Lagged);
    EXPECT_EQ(slow.pending(), 0u);
    // The reader that kept up is not held back by the slow one.
    EXPECT_EQ(fast.status(), Status::Open);
    EXPECT_EQ(fast.tryTake()->toRevision, 3u);
}

TEST(StatePublisher, DropsClosedAndAbandonedSubscriptionsAndKeepsTheOthersInOrder) {
    StatePublisher publisher;
    EXPECT_FALSE(publisher.hasSubscribers());
    // Held on the heap so that dropping it is one reset.
    auto first = std::make_unique<StateSubscription>(publisher.subscribe(4, 1));
    StateSubscription second = publisher.subscribe(4, 1);
    StateSubscription third = publisher.subscribe(4, 1);
    second.close();
    first.reset();
    // The first publish after one subscription is closed and another destroyed must still reach
    // the third.
    publisher.publish(delta(0, 1));
    EXPECT_EQ(second.pending(), 0u);
    EXPECT_EQ(second.status(), Status::Closed);
    EXPECT_EQ(third.tryTake()->toRevision, 1u);
    EXPECT_TRUE(publisher.hasSubscribers());
    {
        // The move carries the registration along, so the end of this scope drops the last
        // subscriber although third itself still exists.
        StateSubscription gone = std::move(third);
    }
    EXPECT_FALSE(publisher.hasSubscribers());
}

TEST(StatePublisher, SubscriptionOutlivesItsPublisher) {
    std::optional<StatePublisher> publisher(std::in_place);
    StateSubscription subscription = publisher->subscribe(1, 1);
    publisher->publish(delta(0, 1));
    // The queued delta must stay readable without the publisher, and its destruction leaves the
    // status Open.
    publisher.reset();
    EXPECT_EQ(subscription.tryTake()->toRevision, 1u);
    EXPECT_EQ(subscription.status(), Status::Open);
}

TEST(StatePublisher, RefusesAZeroCapacity) {
    StatePublisher publisher;
    EXPECT_THROW(publisher.subscribe(0, 1), std::invalid_argument);
    EXPECT_FALSE(publisher.hasSubscribers());
}

} // namespace
} // namespace quorl::application
