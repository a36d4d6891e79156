#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/application/IRealtimeCommitPort.h"
#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"
#include "core/realtime/RuntimeCommitBatch.h"
#include "core/realtime/SpscQueue.h"

namespace quorl::adapters {

// The project service's realtime commit port. For every transaction it compares the
// mixer values of the tracks that exist before and after (gain, mute, pan, solo
// silencing) and the master gain, reserves them as one bounded batch before the state
// changes, and queues the batch to the audio thread only when the service commits, so
// the audio thread never hears an uncommitted change. It also maps track ids to runtime
// targets, carries single-value previews, and is the ring the render callback drains.
//
// Previews never enter the commit ring: each (target, parameter) has one slot that holds
// its latest value until the audio thread takes it, so a flood of previews coalesces
// instead of filling anything, and the ring stays for commits alone.
//
// Trim changes are not carried: the chain's built-in trim device applies a track's trim
// from the insert plan that every commit rebuilds, so a trim in the batch would be heard
// twice.
//
// Publishing starts off and is switched on only while the engine runs. Nothing drains
// the ring while the engine is stopped, so queueing then would fill it and refuse every
// later edit; while off, prepare reserves nothing and previews queue nothing.
class alignas(64) TransactionalRealtimeBridge final : public application::IRealtimeCommitPort {
public:
    static constexpr std::size_t kRingCapacity = 256;
    // Distinct (target, parameter) pairs whose previews can wait at once: more than every
    // track's gain and pan and the master, even while targets are renumbered.
    static constexpr std::size_t kPreviewSlots = 256;

    enum class PreviewStatus : std::uint8_t { Queued = 0, NoTarget = 1, QueueFull = 2, InvalidValue = 3 };

    struct DrainResult {
        std::uint32_t count = 0;
        bool morePending = false;
    };

    TransactionalRealtimeBridge();
    ~TransactionalRealtimeBridge() override;
    TransactionalRealtimeBridge(const TransactionalRealtimeBridge&) = delete;
    TransactionalRealtimeBridge& operator=(const TransactionalRealtimeBridge&) = delete;

    // [any-thread] Key 0 is refused. An id already registered answers whether it holds this
    // key (the map is unchanged); a key another id holds is refused.
    bool registerTarget(const foundation::EntityId& trackId, std::uint32_t target);
    // [any-thread] Whether the id was registered.
    bool unregisterTarget(const foundation::EntityId& trackId);
    // [any-thread]
    std::optional<std::uint32_t> targetFor(const foundation::EntityId& trackId) const;

    // [any-thread] On while the engine runs (engine start, export end); off when it stops,
    // fails to start or switch devices, or while an export renders offline.
    void setPublishingEnabled(bool enabled);
    bool publishingEnabled() const;

    // [any-thread] Reserves the batch of the change (status 0), or refuses without side
    // effects: 1 a changed track has no runtime target, 2 more than 64 changes, 3 the ring
    // is full, 4 a reservation is already open. A change with nothing for the mixer meets
    // a full ring with an empty reservation instead of a refusal.
    application::PrepareResult prepare(const domain::ProjectState& current, const domain::ProjectState& next,
                                       std::uint64_t revision) override;
    // [any-thread] Queues the reserved batch (nothing while publishing is off). A token that
    // is not the open reservation's is ignored.
    void commit(std::uint64_t preparedId) override;
    // [any-thread] Drops the open reservation when the token is its own.
    void cancel(std::uint64_t preparedId) override;

    // [any-thread] One change of one track outside any transaction; the revision must be
    // the current project revision (older batches are discarded by the audio thread).
    // The value is checked before the lock. Parameter 5 (master) is not a track preview.
    // Replaces a value of the same track and parameter that the audio thread has not
    // taken yet. QueueFull only when 256 other pairs all wait (not in practice).
    PreviewStatus tryPublishPreview(const foundation::EntityId& trackId, realtime::RuntimeParameter parameter,
                                    double value, std::uint64_t revision);
    // [any-thread] One master-gain change, -144 .. +24 dB.
    PreviewStatus tryPublishMasterPreview(double valueDb, std::uint64_t revision);

    // [audio-thread] Pops batches in ring order until the span is full or the ring empty,
    // then adds the waiting previews as batches, one per revision, in the room left.
    // Never locks, allocates or waits.
    DrainResult drain(std::span<realtime::RuntimeCommitBatch> out) noexcept;

private:
    // The latest preview of one (target, parameter), written under the mutex and read by
    // the audio thread through the sequence number (odd while a write is under way).
    struct PreviewSlot {
        std::atomic<std::uint32_t> sequence{0};
        std::atomic<std::uint64_t> key{0};  // 0: unused; else (target << 8 | parameter) + 1
        std::atomic<std::uint64_t> valueBits{0};
        std::atomic<std::uint64_t> revision{0};
        std::atomic<bool> pending{false};
    };

    PreviewStatus storePreview(std::uint32_t target, realtime::RuntimeParameter parameter, double value,
                               std::uint64_t revision);
    void drainPreviews(std::span<realtime::RuntimeCommitBatch> out, DrainResult& result) noexcept;
    std::optional<std::uint32_t> targetLocked(const foundation::EntityId& trackId) const;

    mutable std::mutex mutex_;  // guards everything below but the ring's consumer side
    // Track id to runtime target, and the targets in use: a walk through history asks for
    // every track's target, so look-ups hash rather than scan.
    std::unordered_map<foundation::EntityId, std::uint32_t, foundation::EntityIdHash> targets_;
    std::unordered_set<std::uint32_t> usedTargets_;
    bool prepared_ = false;
    std::uint64_t reservedToken_ = 0;
    bool reservedHasBatch_ = false;
    realtime::RuntimeCommitBatch reserved_{};
    std::uint64_t tokens_ = 0;
    bool publishing_ = false;
    // Capacity 256, pushed only under the mutex, commits only. Full (the audio thread has not
    // taken the last 256 commits): prepare refuses a batch with changes (status 3).
    std::unique_ptr<realtime::SpscQueue<realtime::RuntimeCommitBatch, kRingCapacity>> ring_;
    // Written under the mutex, read by the audio thread without it.
    std::unique_ptr<std::array<PreviewSlot, kPreviewSlots>> previews_;
    std::atomic<bool> previewsPending_{false};
};

} // namespace quorl::adapters
