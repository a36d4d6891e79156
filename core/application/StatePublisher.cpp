/*
 * Carries each change of the project to the readers' bounded queues. Subscribing registers a weak
 * pointer to a shared block and hands the strong one to the reader, so dropping the subscription
 * is enough to leave. Publishing copies the delta into the blocks that are in step and compacts
 * the registry in the same pass.
 */
#include "core/application/StatePublisher.h"

#include <stdexcept>

namespace quorl::application {

StatePublisher::StatePublisher() = default;
StatePublisher::~StatePublisher() = default;

StateSubscription StatePublisher::subscribe(std::size_t capacity, std::uint64_t nextRevision) {
    if (capacity == 0) throw std::invalid_argument("Subscription capacity must be at least 1");
    auto state = std::make_shared<StateSubscription::SharedState>();
    state->capacity = capacity;
    state->nextRevision = nextRevision;
    std::lock_guard lock(registry_.mutex);
    registry_.subscriptions.push_back(state);
    return StateSubscription(std::move(state));
}

bool StatePublisher::hasSubscribers() const {
    std::lock_guard lock(registry_.mutex);
    for (const auto& weak : registry_.subscriptions)
        if (!weak.expired()) return true;
    return false;
}

void StatePublisher::publish(const StateDelta& delta) {
    using Status = StateSubscription::Status;
    std::lock_guard lock(registry_.mutex);
    auto& list = registry_.subscriptions;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Holds the block, and the mutex locked below, alive even if the reader lets go meanwhile.
        std::shared_ptr<StateSubscription::SharedState> state = list[i].lock();
        if (!state) continue;
        bool keep = true;
        {
            std::lock_guard subscriptionLock(state->mutex);
            if (state->status == Status::Closed) {
                keep = false;
            } else if (state->status == Status::Open && delta.toRevision >= state->nextRevision) {
                const bool inStep = delta.toRevision == state->nextRevision && delta.fromRevision + 1 == state->nextRevision;
                if (inStep && state->queue.size() < state->capacity) {
                    state->queue.push_back(delta);
                    ++state->nextRevision;
                } else {
                    // A full queue or a skipped revision: the reader can no longer follow
                    // the changes in order, so it loses everything queued and is told so.
                    state->queue.clear();
                    state->status = Status::Lagged;
                }
            }
        }
        if (keep) {
            // Moves survivors down over dropped slots, keeping their order; the test avoids a
            // self-move.
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
    }
    list.resize(kept);
}

} // namespace quorl::application
