/*
 * Turns the difference between two project states into a bounded batch of mixer changes and passes
 * it from control threads to the audio thread. A transaction runs prepare, which compares the
 * states and keeps one reservation, then commit, which pushes it into the ring, or cancel, which
 * drops it. Previews bypass that path: they overwrite a slot in a fixed table guarded by a
 * sequence number. The audio thread calls drain, which empties the ring first and then collects
 * previews. The control side serialises on one mutex that drain never takes, so those two sides
 * meet only in the ring and in atomics.
 */
#include "core/engine/TransactionalRealtimeBridge.h"

#include <algorithm>
#include <bit>

#include "core/domain/Routing.h"
#include "core/realtime/RenderWake.h"

namespace quorl::adapters {

using application::PrepareResult;
using realtime::RuntimeChange;
using realtime::RuntimeCommitBatch;
using realtime::RuntimeParameter;

namespace {

// Lets prepare skip the per-track solo test when nothing is soloed; a state without solo silences
// no track.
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

// Both buffers are allocated once here, at their full fixed size, so drain finds them ready and
// needs no allocation on the audio thread.
TransactionalRealtimeBridge::TransactionalRealtimeBridge()
    : ring_(std::make_unique<realtime::SpscQueue<RuntimeCommitBatch, kRingCapacity>>()),
      previews_(std::make_unique<std::array<PreviewSlot, kPreviewSlots>>()) {}

TransactionalRealtimeBridge::~TransactionalRealtimeBridge() = default;

// Keeps targets_ and usedTargets_ in step, so a target belongs to at most one id. Key 0 is refused
// because master-gain changes travel under target 0.
bool TransactionalRealtimeBridge::registerTarget(const foundation::EntityId& trackId, std::uint32_t target) {
    if (target == 0) return false;
    std::lock_guard lock(mutex_);
    // Repeating a registration with the same target succeeds. Asking for another target fails, and
    // the id has to be unregistered first before it can move.
    if (const auto found = targets_.find(trackId); found != targets_.end()) return found->second == target;
    if (usedTargets_.contains(target)) return false;
    usedTargets_.insert(target);
    // The target is marked as used before the map entry exists. If emplace throws, the mark is
    // taken back, otherwise the number would stay blocked with no id holding it.
    try {
        targets_.emplace(trackId, target);
    } catch (...) {
        usedTargets_.erase(target);
        throw;
    }
    return true;
}

bool TransactionalRealtimeBridge::unregisterTarget(const foundation::EntityId& trackId) {
    std::lock_guard lock(mutex_);
    const auto it = targets_.find(trackId);
    if (it == targets_.end()) return false;
    // The number is released through the iterator, so this has to come before the map erase that
    // invalidates it.
    usedTargets_.erase(it->second);
    targets_.erase(it);
    return true;
}

// The caller must already hold mutex_. It is not recursive, so prepare and the preview methods use
// this one rather than targetFor, which locks.
std::optional<std::uint32_t> TransactionalRealtimeBridge::targetLocked(const foundation::EntityId& trackId) const {
    const auto found = targets_.find(trackId);
    if (found == targets_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint32_t> TransactionalRealtimeBridge::targetFor(const foundation::EntityId& trackId) const {
    std::lock_guard lock(mutex_);
    return targetLocked(trackId);
}

// Flips the flag and nothing else: batches in the ring, waiting previews and an open reservation
// stay as they are. commit looks at the flag again for that reason.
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
    // One reservation at a time. It stays open until commit or cancel arrives with its token, and
    // until then each further prepare gets status 4.
    if (prepared_) return PrepareResult{4, 0, "A realtime batch is already prepared"};
    if (!publishing_) {
        // A dormant prepare still opens a reservation, so the caller goes through the same commit
        // or cancel. With reservedHasBatch_ false, commit pushes nothing even if publishing was
        // switched on in the meantime.
        reservedToken_ = tokens_++;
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
        // Tracks are matched by id, not by position, so reordering alone yields no change. A track
        // that exists only in the current state is not visited.
        const domain::Track* before = findTrack(current, now.id);
        if (before == nullptr) continue;  // new tracks arrive with the graph snapshot
        // Solo silencing depends on the other tracks too, so it is worked out for both whole
        // states. Soloing one track can add a change to tracks whose own fields did not move.
        const bool silencedBefore = soloBefore && domain::isSoloMuted(current, now.id);
        const bool silencedAfter = soloAfter && domain::isSoloMuted(next, now.id);

        // Room for the four comparisons below, each of which adds at most one entry. Target 0 is a
        // placeholder until the look-up further down.
        RuntimeChange changes[4];
        std::uint32_t k = 0;
        if (now.gainDB != before->gainDB) changes[k++] = {0, RuntimeParameter::Gain, now.gainDB};
        if (now.muted != before->muted) changes[k++] = {0, RuntimeParameter::Mute, now.muted ? 1.0 : 0.0};
        if (now.pan != before->pan) changes[k++] = {0, RuntimeParameter::Pan, now.pan};
        if (silencedAfter != silencedBefore) {
            changes[k++] = {0, RuntimeParameter::SoloSilenced, silencedAfter ? 1.0 : 0.0};
        }
        // The look-up comes after this test, so a track without a runtime target refuses the
        // transaction only if one of its mixer values changed.
        if (k == 0) continue;
        const auto target = targetLocked(now.id);
        if (!target) {
            return PrepareResult{1, 0, "Changed track has no registered runtime target: " + now.id.value()};
        }
        // A track's changes go in together or the whole transaction is refused. With a limit of
        // 64, a batch holding 62 takes two more changes but not three.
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
    // Room seen here lasts until commit: pushes need this mutex, one reservation is open at most,
    // and the audio thread can only take batches out.
    if (ring_->full()) {
        // An empty batch only carries the revision; a full ring must not refuse an edit
        // that has nothing for the mixer.
        if (batch.count > 0) return PrepareResult{3, 0, "Realtime commit queue is full"};
        queue = false;
    }
    // Tokens count up from 0 and refusals also carry 0, so the status tells whether a reservation
    // was made, not the token.
    reservedToken_ = tokens_++;
    reservedHasBatch_ = queue;
    reserved_ = batch;
    prepared_ = true;
    return PrepareResult{0, reservedToken_, "Realtime batch reserved"};
}

// Closes the reservation whether or not a batch was pushed. A second call with the same token
// finds prepared_ false and does nothing.
void TransactionalRealtimeBridge::commit(std::uint64_t preparedId) {
    std::lock_guard lock(mutex_);
    if (!prepared_ || preparedId != reservedToken_) return;
    // prepare found room and every push happens under this mutex, so the push succeeds.
    // Publishing switched off in between: the engine stopped and nothing would drain it.
    if (reservedHasBatch_ && publishing_) {
        (void)ring_->push(reserved_);
        platform::RenderWake::poke();
    }
    prepared_ = false;
}

void TransactionalRealtimeBridge::cancel(std::uint64_t preparedId) {
    std::lock_guard lock(mutex_);
    if (prepared_ && preparedId == reservedToken_) prepared_ = false;
}

// Runs with mutex_ held by the caller, which makes it the only writer of the slots; the sequence
// number then has to order just this writer and the audio thread.
TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::storePreview(std::uint32_t target,
                                                                                   RuntimeParameter parameter,
                                                                                   double value,
                                                                                   std::uint64_t revision) {
    // Queued is also the answer while publishing is off, though no value is stored, so it does not
    // promise that the audio thread will get the preview.
    if (!publishing_) return PreviewStatus::Queued;
    // The added 1 keeps 0 free to mean an unused slot. Target 3 with parameter value 2 gives 768 +
    // 2 + 1 = 771.
    const std::uint64_t key = (std::uint64_t{target} << 8 | static_cast<std::uint8_t>(parameter)) + 1;
    auto& slots = *previews_;
    PreviewSlot* slot = nullptr;
    PreviewSlot* spare = nullptr;
    // The scan goes on after finding a spare, because the pair may already own a later slot. Two
    // slots for one pair could deliver an older value after a newer one.
    for (PreviewSlot& candidate : slots) {
        const std::uint64_t held = candidate.key.load(std::memory_order_relaxed);
        if (held == key) {
            slot = &candidate;
            break;
        }
        // A slot whose value the audio thread took can serve another pair.
        if (!spare && (held == 0 || !candidate.pending.load(std::memory_order_acquire))) spare = &candidate;
    }
    if (!slot) slot = spare;
    if (!slot) return PreviewStatus::QueueFull;

    // A sequence lock without fences: the odd mark comes first (acquire keeps the stores
    // below after it), each field is released so a reader that sees it also sees the mark.
    const std::uint32_t sequence = slot->sequence.fetch_add(1, std::memory_order_acq_rel);
    slot->key.store(key, std::memory_order_release);
    slot->valueBits.store(std::bit_cast<std::uint64_t>(value), std::memory_order_release);
    slot->revision.store(revision, std::memory_order_release);
    // An even number marks the slot as complete: 4 became 5 at the start of the write and becomes
    // 6 here.
    slot->sequence.store(sequence + 2, std::memory_order_release);
    // Slot mark first, table flag second: a drain that sees the flag then also finds the slot, and
    // one that sees the slot's mark finds a finished write.
    slot->pending.store(true, std::memory_order_release);
    previewsPending_.store(true, std::memory_order_release);
    platform::RenderWake::poke();
    return PreviewStatus::Queued;
}

TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::tryPublishPreview(
    const foundation::EntityId& trackId, RuntimeParameter parameter, double value, std::uint64_t revision) {
    if (parameter == RuntimeParameter::MasterGain || !realtime::acceptsValue(parameter, value)) {
        return PreviewStatus::InvalidValue;
    }
    std::lock_guard lock(mutex_);
    const auto target = targetLocked(trackId);
    if (!target) return PreviewStatus::NoTarget;
    return storePreview(*target, parameter, value, revision);
}

TransactionalRealtimeBridge::PreviewStatus TransactionalRealtimeBridge::tryPublishMasterPreview(double valueDb,
                                                                                             std::uint64_t revision) {
    if (!realtime::acceptsValue(RuntimeParameter::MasterGain, valueDb)) return PreviewStatus::InvalidValue;
    std::lock_guard lock(mutex_);
    return storePreview(0, RuntimeParameter::MasterGain, valueDb, revision);
}

void TransactionalRealtimeBridge::drainPreviews(std::span<RuntimeCommitBatch> out, DrainResult& result) noexcept {
    // The flag is cleared before the scan, not after it. A preview stored during the scan sets it
    // again, so the next drain looks once more instead of missing it.
    if (!previewsPending_.exchange(false, std::memory_order_acq_rel)) return;
    RuntimeCommitBatch* batch = nullptr;
    for (PreviewSlot& slot : *previews_) {
        if (!slot.pending.load(std::memory_order_acquire)) continue;
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        // Acquire loads: the sequence read after them cannot move before them.
        const std::uint64_t key = slot.key.load(std::memory_order_acquire);
        const std::uint64_t bits = slot.valueBits.load(std::memory_order_acquire);
        const std::uint64_t revision = slot.revision.load(std::memory_order_acquire);
        if ((before & 1u) != 0 || slot.sequence.load(std::memory_order_relaxed) != before || key == 0) {
            // Being written now: the writer marks it pending again when it is done.
            continue;
        }
        // Just the batch opened last is compared. Slots with revisions 7, 7, 8, 7 in table order
        // therefore fill three batches, and a preview is never added to a batch from the ring.
        const bool fits = batch && batch->revision == revision && batch->count < RuntimeCommitBatch::kMaxChanges;
        if (!fits) {
            // This slot has not been taken yet, so its pending mark survives for the next drain.
            if (result.count >= out.size()) {
                // No room this block: everything left waits for the next one.
                previewsPending_.store(true, std::memory_order_release);
                result.morePending = true;
                return;
            }
            batch = &out[result.count++];
            batch->revision = revision;
            batch->count = 0;
        }
        // Taken only now. A write that began after the read above has moved the sequence: the
        // exchange either leaves its pending mark in place or sees it and puts it back.
        slot.pending.exchange(false, std::memory_order_acq_rel);
        if (slot.sequence.load(std::memory_order_acquire) != before) slot.pending.store(true, std::memory_order_release);
        // Reverses the packing of storePreview: 771 − 1 = 770, where 770 >> 8 is target 3 and the
        // low byte is parameter 2.
        batch->changes[batch->count++] = {static_cast<std::uint32_t>((key - 1) >> 8),
                                          static_cast<RuntimeParameter>((key - 1) & 0xFF), std::bit_cast<double>(bits)};
    }
}

// Commits take the room first; previews wait when the ring alone fills the span.
TransactionalRealtimeBridge::DrainResult TransactionalRealtimeBridge::drain(std::span<RuntimeCommitBatch> out) noexcept {
    DrainResult result;
    while (result.count < out.size() && ring_->pop(out[result.count])) ++result.count;
    // Assigned before drainPreviews, which only ever raises the flag. In the other order this line
    // could erase its report of previews left behind.
    result.morePending = !ring_->empty();
    drainPreviews(out, result);
    return result;
}

} // namespace quorl::adapters
