/*
 * Keeps a one-to-one map from track ids to numeric targets and carries preview values from
 * publishing threads to the audio thread. Publishers check the value, look up the target under
 * mutex_ and write into a fixed array of slots, one slot per target and parameter pair, so a newer
 * value replaces an unread one. The drain takes no lock: it detects half-written slots by their
 * sequence number and groups what it reads into batches by revision. Two levels of flags link both
 * sides: pending on each slot, and previewsPending_ for the whole array.
 */
#include "core/engine/PreviewSlotsAndTargets.h"

#include <bit>

#include "core/realtime/RenderWake.h"

namespace quorl::engine {

using realtime::RuntimeCommitBatch;
using realtime::RuntimeParameter;

PreviewSlotsAndTargets::PreviewSlotsAndTargets()
    : previews_(std::make_unique<std::array<PreviewSlot, kPreviewSlots>>()) {}

PreviewSlotsAndTargets::~PreviewSlotsAndTargets() = default;

// Registering the same pair again succeeds, while a second target for a known track, or a target
// held by another track, is refused. Target 0 is refused because master previews are stored under
// it.
bool PreviewSlotsAndTargets::registerTarget(const foundation::EntityId& trackId, std::uint32_t target) {
    if (target == 0) return false;
    std::lock_guard lock(mutex_);
    if (const auto found = targets_.find(trackId); found != targets_.end()) return found->second == target;
    if (usedTargets_.contains(target)) return false;
    // The number is claimed before the map entry is made, so a throwing emplace must release it;
    // otherwise no track could use that target again.
    usedTargets_.insert(target);
    try {
        targets_.emplace(trackId, target);
    } catch (...) {
        usedTargets_.erase(target);
        throw;
    }
    return true;
}

bool PreviewSlotsAndTargets::unregisterTarget(const foundation::EntityId& trackId) {
    std::lock_guard lock(mutex_);
    const auto it = targets_.find(trackId);
    if (it == targets_.end()) return false;
    usedTargets_.erase(it->second);
    targets_.erase(it);
    return true;
}

// The caller must already hold mutex_, which lets a lookup and the work that depends on it share
// one lock.
std::optional<std::uint32_t> PreviewSlotsAndTargets::targetLocked(const foundation::EntityId& trackId) const {
    const auto found = targets_.find(trackId);
    if (found == targets_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::uint32_t> PreviewSlotsAndTargets::targetFor(const foundation::EntityId& trackId) const {
    std::lock_guard lock(mutex_);
    return targetLocked(trackId);
}

void PreviewSlotsAndTargets::setPublishingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    publishing_ = enabled;
}

bool PreviewSlotsAndTargets::publishingEnabled() const {
    std::lock_guard lock(mutex_);
    return publishing_;
}

// Runs with mutex_ held by both callers, so a slot has one writer at a time and only the drain can
// race with it.
PreviewSlotsAndTargets::PreviewStatus PreviewSlotsAndTargets::storePreview(std::uint32_t target,
                                                                                   RuntimeParameter parameter,
                                                                                   double value,
                                                                                   std::uint64_t revision) {
    // With publishing off the value is dropped, yet the caller still gets Queued.
    if (!publishing_) return PreviewStatus::Queued;
    // The added 1 keeps 0 free to mean an unused slot. Target 3 with parameter value 2 gives 3 *
    // 256 + 2 + 1 = 771.
    const std::uint64_t key = (std::uint64_t{target} << 8 | static_cast<std::uint8_t>(parameter)) + 1;
    auto& slots = *previews_;
    PreviewSlot* slot = nullptr;
    PreviewSlot* spare = nullptr;
    for (PreviewSlot& candidate : slots) {
        const std::uint64_t held = candidate.key.load(std::memory_order_relaxed);
        if (held == key) {
            slot = &candidate;
            break;
        }
        // A slot whose value the audio thread took can serve another pair.
        if (!spare && (held == 0 || !candidate.pending.load(std::memory_order_acquire))) spare = &candidate;
    }
    // The spare is used only after the whole array was searched for the key, so a pair never
    // occupies two slots.
    if (!slot) slot = spare;
    if (!slot) return PreviewStatus::QueueFull;

    // A sequence lock without fences: the odd mark comes first (acquire keeps the stores
    // below after it), each field is released so a reader that sees it also sees the mark.
    const std::uint32_t sequence = slot->sequence.fetch_add(1, std::memory_order_acq_rel);
    slot->key.store(key, std::memory_order_release);
    slot->valueBits.store(std::bit_cast<std::uint64_t>(value), std::memory_order_release);
    slot->revision.store(revision, std::memory_order_release);
    slot->sequence.store(sequence + 2, std::memory_order_release);
    // Slot first, shared flag second: a drain that sees previewsPending_ set by this call also
    // sees this slot pending.
    slot->pending.store(true, std::memory_order_release);
    previewsPending_.store(true, std::memory_order_release);
    realtime::RenderWake::poke();
    return PreviewStatus::Queued;
}

PreviewSlotsAndTargets::PreviewStatus PreviewSlotsAndTargets::tryPublishPreview(
    const foundation::EntityId& trackId, RuntimeParameter parameter, double value, std::uint64_t revision) {
    // Master gain belongs to no track and has its own entry point.
    if (parameter == RuntimeParameter::MasterGain || !realtime::acceptsValue(parameter, value)) {
        return PreviewStatus::InvalidValue;
    }
    std::lock_guard lock(mutex_);
    // Lookup and store share one lock, so the track cannot be unregistered between them.
    const auto target = targetLocked(trackId);
    if (!target) return PreviewStatus::NoTarget;
    return storePreview(*target, parameter, value, revision);
}

PreviewSlotsAndTargets::PreviewStatus PreviewSlotsAndTargets::tryPublishMasterPreview(double valueDb,
                                                                                             std::uint64_t revision) {
    if (!realtime::acceptsValue(RuntimeParameter::MasterGain, valueDb)) return PreviewStatus::InvalidValue;
    std::lock_guard lock(mutex_);
    return storePreview(0, RuntimeParameter::MasterGain, valueDb, revision);
}

void PreviewSlotsAndTargets::drainPreviews(std::span<RuntimeCommitBatch> out, DrainResult& result) noexcept {
    // Cleared before the scan, so a preview stored while the scan runs sets it again and the next
    // drain picks it up.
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
        // Only the latest batch is considered, so slots with revisions 5, 5, 6, 5 fill three
        // batches.
        const bool fits = batch && batch->revision == revision && batch->count < RuntimeCommitBatch::kMaxChanges;
        if (!fits) {
            // The current slot is still pending here, so its value is not lost. An empty span ends
            // up here at the first readable slot.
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
        // The older value already read still goes out in this batch; the newer one follows in a
        // later drain.
        if (slot.sequence.load(std::memory_order_acquire) != before) slot.pending.store(true, std::memory_order_release);
        // Reverses the key packing: 771 - 1 = 770, whose high part is target 3 and low byte is
        // parameter 2.
        batch->changes[batch->count++] = {static_cast<std::uint32_t>((key - 1) >> 8),
                                          static_cast<RuntimeParameter>((key - 1) & 0xFF), std::bit_cast<double>(bits)};
    }
}

PreviewSlotsAndTargets::DrainResult PreviewSlotsAndTargets::drain(std::span<RuntimeCommitBatch> out) noexcept {
    DrainResult result;
    drainPreviews(out, result);
    return result;
}

} // namespace quorl::engine
