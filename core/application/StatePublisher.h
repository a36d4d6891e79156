#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/application/StateDelta.h"
#include "core/application/StateSubscription.h"

namespace quorl::application {

// Hands each state delta to the subscriptions that are in step with the revisions.
// Holds subscriptions by weak reference, in the order they were added, and never keeps
// one alive. Lock order: the caller's (the project service's) lock, then this
// publisher's mutex, then one subscription's mutex at a time.
class StatePublisher {
public:
    StatePublisher();
    ~StatePublisher();
    StatePublisher(const StatePublisher&) = delete;
    StatePublisher& operator=(const StatePublisher&) = delete;

    // [any-thread] Opens a subscription that queues at most `capacity` deltas and first
    // accepts the delta whose toRevision is `nextRevision`. Throws std::invalid_argument
    // for a capacity of 0, which could never hold a delta.
    StateSubscription subscribe(std::size_t capacity, std::uint64_t nextRevision);

    // [any-thread] True when at least one subscription still has an owner.
    bool hasSubscribers() const;

    // [any-thread] Offers `delta` to every subscription in order; drops those that are
    // gone or closed. Never waits for a reader.
    void publish(const StateDelta& delta);

private:
    struct Registry {
        mutable std::mutex mutex;
        std::vector<std::weak_ptr<StateSubscription::SharedState>> subscriptions;
    };
    Registry registry_;
};

} // namespace quorl::application
