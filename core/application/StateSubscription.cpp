/*
 * The reader's end of the queue the publisher fills. Each call locks the shared block only for its
 * own length, so a delta may arrive between two calls.
 */
#include "core/application/StateSubscription.h"

#include <utility>

namespace quorl::application {

StateSubscription::StateSubscription(std::shared_ptr<SharedState> state) noexcept : state_(std::move(state)) {}

std::optional<StateDelta> StateSubscription::tryTake() {
    std::lock_guard lock(state_->mutex);
    // Nothing queued may mean no change yet, or a lagged or closed subscription; status() tells
    // which.
    if (state_->queue.empty()) return std::nullopt;
    std::optional<StateDelta> delta(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return delta;
}

StateSubscription::Status StateSubscription::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

std::uint64_t StateSubscription::nextRevision() const {
    std::lock_guard lock(state_->mutex);
    return state_->nextRevision;
}

std::size_t StateSubscription::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

void StateSubscription::close() {
    std::lock_guard lock(state_->mutex);
    // Pending deltas are discarded; the next publish drops the registry entry.
    state_->queue.clear();
    state_->status = Status::Closed;
}

} // namespace quorl::application
