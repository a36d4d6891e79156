#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/application/StateDelta.h"

namespace quorl::application {

// The reader's end of a bounded stream of state deltas. The publisher holds only a weak
// reference to the shared state, so dropping the last subscription object unsubscribes.
// Capacity: at most `capacity` undelivered deltas. Full-queue rule: the publisher never
// waits and never grows the queue; the next delta empties it and the subscription turns
// `Lagged` for good, after which it receives nothing and should be replaced.
class StateSubscription {
public:
    enum class Status : std::uint32_t { Open = 0, Lagged = 1, Closed = 2 };

    // What the publisher and the reader share; every field is guarded by `mutex`.
    struct SharedState {
        std::mutex mutex;
        std::deque<StateDelta> queue;
        std::size_t capacity = 1;
        std::uint64_t nextRevision = 0;  // the toRevision of the next delta expected
        Status status = Status::Open;
    };

    // An open subscription over `state`; null is not allowed.
    explicit StateSubscription(std::shared_ptr<SharedState> state) noexcept;
    StateSubscription(StateSubscription&&) noexcept = default;
    StateSubscription& operator=(StateSubscription&&) noexcept = default;
    StateSubscription(const StateSubscription&) = delete;
    StateSubscription& operator=(const StateSubscription&) = delete;

    // [any-thread] Takes the oldest undelivered delta, if any. Holds only the
    // subscription's mutex.
    std::optional<StateDelta> tryTake();
    // [any-thread]
    Status status() const;
    // [any-thread] The toRevision of the next delta this subscription will accept.
    std::uint64_t nextRevision() const;
    // [any-thread] Number of deltas waiting.
    std::size_t pending() const;
    // [any-thread] Empties the queue and stops delivery; the publisher drops the
    // subscription at its next publish.
    void close();

private:
    std::shared_ptr<SharedState> state_;
};

} // namespace quorl::application
