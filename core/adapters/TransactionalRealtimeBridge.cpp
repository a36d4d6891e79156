/*
 * Turns the difference between two project states into one bounded batch of mixer changes and
 * passes it to the audio thread through a lock-free ring. An edit goes through prepare, which does
 * all the refusing, and then commit or cancel with the token prepare gave; at most one reservation
 * is open at a time. Previews skip the reservation but leave room for it. mutex_ guards the
 * targets, the reservation and every push, while drain takes no lock and is the ring's single
 * consumer.
 */
#include "core/adapters/TransactionalRealtimeBridge.h"

#include <algorithm>

#include "core/domain/Routing.h"

namespace quorl::adapters {

using application::PrepareResult;
using realtime::RuntimeChange;
using realtime::RuntimeCommitBatch;
using realtime::RuntimeParameter;

namespace {

bool anySoloed(const domain::ProjectState& state) {
    return std::any_of(state.tracks.begin(), state.tracks.end(), [](const domain::Track& t) { return t.soloed; });
}

const domain::Track* findTrack(const domain::ProjectState& state, const foundation::EntityId& id) {
    for (const domain::Track& t : state.tracks) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

} // namespace

TransactionalRealtimeBridge::TransactionalRealtimeBridge()
    : ring_(std::make_unique<realtime::SpscQueue<RuntimeCommitBatch, kRingCapacity>>()) {}

TransactionalRealtimeBridge::~TransactionalRealtimeBridge() = default;

bool TransactionalRealtimeBridge::registerTarget(const foundation::EntityId& trackId, std::uint32_t target) {
    // Target 0 stands in master gain changes, so no track may take it.
    if (target == 0) return false;
    std::lock_guard lock(mutex_);
    for (const auto& [id, key] : targets_) {
        // Registering the same pair again succeeds; a known track with another target is refused
        // and keeps its old one.
        if (id == trackId) return key == target;
    }
    // Two tracks must not share a target, or a change to one would reach the other.
    for (const auto& entry : targets_) {
        if (entry.second == target) return false;
    }
    targets_.emplace_back(trackId, target);
    return true;
}

bool TransactionalRealtimeBridge::unregisterTarget(const foundation::EntityId& trackId) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(targets_.begin(), targets_.end(), [&](const auto& e) { return e.first == trackId; });
    if (it == targets_.end()) return false;
    targets_.erase(it);
    return true;
}

// The caller must hold mutex_, which is not recursive; that is why prepare and the previews use
// this and not targetFor.
std::optional<std::uint32_t> TransactionalRealtimeBridge::targetLocked(const foundation::EntityId& trackId) const {
    for (const auto& [id, key] : targets_) {
        if (id == trackId) return key;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> TransactionalRealtimeBridge::targetFor(const foundation::EntityId& trackId) const {
    std::lock_guard lock(mutex_);
    return targetLocked(trackId);
}

// An open reservation survives the switch; commit looks at the flag again before it pushes.
void TransactionalRealtimeBridge::setPublishingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    publishing_ = enabled;
}

bool TransactionalRealtimeBridge::publishingEnabled() const {
    std::lock_guard lock(mutex_);
    return publishing_;
}

PrepareResult TransactionalRealtimeBridge::prepare(const domain::ProjectState& current,
                                                   const domain::ProjectState& next, std::uint64_t revision) {
    std::lock_guard lock(mutex_);
    // A second prepare would overwrite reserved_ while the first token is still out, so it is
    // refused until commit or cancel.
    if (prepared_) return PrepareResult{4, 0, "A realtime batch is already prepared"};
    if (!publishing_) {
        reservedToken_ = tokens_++;
        // The caller still gets a token to commit or cancel, but commit will push nothing for it.
        reservedHasBatch_ = false;
        prepared_ = true;
        return PrepareResult{0, reservedToken_, "Realtime publication is dormant"};
    }

    // Built aside and stored only on success: a refusal leaves the bridge unchanged.
    RuntimeCommitBatch batch;
    batch.revision = revision;
    const bool soloBefore = anySoloed(current);
    const bool soloAfter = anySoloed(next);
    for (const domain::Track& now : next.tracks) {
        const domain::Track* before = findTrack(current, now.id);
        if (before == nullptr) continue;  // new tracks arrive with the graph snapshot
        // Solo on one track can silence others, so the effect is compared for each track and not
        // just its own solo flag. With nothing soloed, a track counts as not silenced.
        const bool silencedBefore = soloBefore && domain::isSoloMuted(current, now.id);
        const bool silencedAfter = soloAfter && domain::isSoloMuted(next, now.id);

        // Four slots match the four comparisons below, so k cannot run past the end. The target
        // stays 0 until the lookup has succeeded.
        RuntimeChange changes[4];
        std::uint32_t k = 0;
        if (now.gainDB != before->gainDB) changes[k++] = {0, RuntimeParameter::Gain, now.gainDB};
        if (now.muted != before->muted) changes[k++] = {0, RuntimeParameter::Mute, now.muted ? 1.0 : 0.0};
        if (now.pan != before->pan) changes[k++] = {0, RuntimeParameter::Pan, now.pan};
        if (silencedAfter != silencedBefore) {
            changes[k++] = {0, RuntimeParameter::SoloSilenced, silencedAfter ? 1.0 : 0.0};
        }
        // Only a track that really changed needs a target; an untouched one without a registration
        // does not block the edit.
        if (k == 0) continue;
        const auto target = targetLocked(now.id);
        if (!target) {
            return PrepareResult{1, 0, "Changed track has no registered runtime target: " + now.id.value()};
        }
        // Checked for the whole track before anything is copied: with two slots left, a track with
        // three changes refuses the transaction, and no part of it is dropped.
        if (batch.count + k > RuntimeCommitBatch::kMaxChanges) {
            return PrepareResult{2, 0, "Transaction exceeds the bounded realtime batch size"};
        }
        for (std::uint32_t i = 0; i < k; ++i) {
            changes[i].target = *target;
            batch.changes[batch.count++] = changes[i];
        }
    }
    if (next.masterGainDB != current.masterGainDB) {
        if (batch.count >= RuntimeCommitBatch::kMaxChanges) {
            return PrepareResult{2, 0, "Transaction exceeds the bounded realtime batch size"};
        }
        batch.changes[batch.count++] = {0, RuntimeParameter::MasterGain, next.masterGainDB};
    }

    bool queue = true;
    if (ring_->full()) {
        // An empty batch only carries the revision; a full ring must not refuse an edit
        // that has nothing for the mixer.
        if (batch.count > 0) return PrepareResult{3, 0, "Realtime commit queue is full"};
        // The reservation then holds no batch, so commit succeeds without a push and this revision
        // is not sent.
        queue = false;
    }
    // A token is taken only here and in the dormant case, so a refused prepare uses none up.
    reservedToken_ = tokens_++;
    reservedHasBatch_ = queue;
    reserved_ = batch;
    prepared_ = true;
    return PrepareResult{0, reservedToken_, "Realtime batch reserved"};
}

void TransactionalRealtimeBridge::commit(std::uint64_t preparedId) {
    std::lock_guard lock(mutex_);
    // A token that is stale or already committed is ignored, so a late call cannot publish or
    // close somebody else's reservation.
    if (!prepared_ || preparedId != reservedToken_) return;
    // prepare found room and every push happens under this mutex, so the push succeeds.
    // Publishing switched off in between: the engine stopped and nothing would drain it.
    if (reservedHasBatch_ && publishing_) (void)ring_->push(reserved_);
    prepared_ = false;
}

// Nothing was pushed yet, so closing the reservation is enough; the next prepare overwrites
// reserved_.
void TransactionalRealtimeBridge::cancel(std::uint64_t preparedId) {
    std::lock_guard lock(mutex_);
    if (prepared_ && preparedId == reservedToken_) prepared_ = false;
}

// The caller must hold mutex_. While publishing is off the batch is dropped but reported as
// Queued, so a stopped engine does not look like a full queue.
TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::queuePreview(const RuntimeCommitBatch& batch) {
    if (!publishing_) return PreviewStatus::Queued;
    // An open reservation with a batch owns the slot prepare found free: its commit must
    // still find room, or the committed change would never reach the audio thread.
    const std::size_t needed = prepared_ && reservedHasBatch_ ? 2 : 1;
    // With one free slot and a batch reserved, needed is 2 and the preview is refused; without the
    // reservation it would take that slot.
    if (!ring_->hasRoomFor(needed) || !ring_->push(batch)) return PreviewStatus::QueueFull;
    return PreviewStatus::Queued;
}

TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::tryPublishPreview(
    const foundation::EntityId& trackId, RuntimeParameter parameter, double value, std::uint64_t revision) {
    // Master gain has no track, so it is refused here and goes through tryPublishMasterPreview.
    if (parameter == RuntimeParameter::MasterGain || !realtime::acceptsValue(parameter, value)) {
        return PreviewStatus::InvalidValue;
    }
    RuntimeCommitBatch batch;
    batch.revision = revision;
    batch.count = 1;
    std::lock_guard lock(mutex_);
    const auto target = targetLocked(trackId);
    if (!target) return PreviewStatus::NoTarget;
    batch.changes[0] = {*target, parameter, value};
    return queuePreview(batch);
}

TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::tryPublishMasterPreview(double valueDb,
                                                                                             std::uint64_t revision) {
    if (!realtime::acceptsValue(RuntimeParameter::MasterGain, valueDb)) return PreviewStatus::InvalidValue;
    RuntimeCommitBatch batch;
    batch.revision = revision;
    batch.count = 1;
    batch.changes[0] = {0, RuntimeParameter::MasterGain, valueDb};
    std::lock_guard lock(mutex_);
    return queuePreview(batch);
}

// Takes at most out.size() batches in the order they were pushed and leaves the rest for the next
// call, so the span's size bounds the work of one call.
TransactionalRealtimeBridge::DrainResult TransactionalRealtimeBridge::drain(std::span<RuntimeCommitBatch> out) noexcept {
    DrainResult result;
    while (result.count < out.size() && ring_->pop(out[result.count])) ++result.count;
    // This is a snapshot: a push may follow at once, so false means only that the ring was empty
    // at this moment.
    result.morePending = !ring_->empty();
    return result;
}

} // namespace quorl::adapters
