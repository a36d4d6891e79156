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

#include "core/foundation/EntityId.h"
#include "core/realtime/RuntimeCommitBatch.h"

namespace quorl::engine {

// The live fader and pan previews on their way to the audio thread, and the map from
// track ids to runtime targets. Committed values do not pass here: they travel in the
// render plan of their commit. A preview, which must not wait for a commit, has one slot
// per (target, parameter) that holds its latest value until the audio thread takes it, so
// a flood of previews coalesces instead of filling anything.
//
// Trim changes are not carried: the chain's built-in trim device applies a track's trim
// from the insert plan, so a trim here would be heard twice.
//
// Publishing starts off and is switched on only while the engine runs: while off, previews
// queue nothing, so none waits to be heard at a later start.
class alignas(64) PreviewSlotsAndTargets final {
public:
    // Distinct (target, parameter) pairs whose previews can wait at once: more than every
    // track's gain and pan and the master, even while targets are renumbered.
    static constexpr std::size_t kPreviewSlots = 256;

    enum class PreviewStatus : std::uint8_t { Queued = 0, NoTarget = 1, QueueFull = 2, InvalidValue = 3 };

    struct DrainResult {
        std::uint32_t count = 0;
        bool morePending = false;
    };

    PreviewSlotsAndTargets();
    ~PreviewSlotsAndTargets();
    PreviewSlotsAndTargets(const PreviewSlotsAndTargets&) = delete;
    PreviewSlotsAndTargets& operator=(const PreviewSlotsAndTargets&) = delete;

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

    // [any-thread] One change of one track outside any transaction; the revision must be
    // the current project revision (older batches are discarded by the audio thread).
    // The value is checked before the lock. Parameter 5 (master) is not a track preview.
    // Replaces a value of the same track and parameter that the audio thread has not
    // taken yet. QueueFull only when 256 other pairs all wait (not in practice).
    PreviewStatus tryPublishPreview(const foundation::EntityId& trackId, realtime::RuntimeParameter parameter,
                                    double value, std::uint64_t revision);
    // [any-thread] One master-gain change, -144 .. +24 dB.
    PreviewStatus tryPublishMasterPreview(double valueDb, std::uint64_t revision);

    // [audio-thread] Adds the waiting previews as batches, one per revision, until the span
    // is full. Never locks, allocates or waits.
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

    mutable std::mutex mutex_;  // guards everything below but the previews' reader side
    // Track id to runtime target, and the targets in use: a walk through history asks for
    // every track's target, so look-ups hash rather than scan.
    std::unordered_map<foundation::EntityId, std::uint32_t, foundation::EntityIdHash> targets_;
    std::unordered_set<std::uint32_t> usedTargets_;
    bool publishing_ = false;
    // Written under the mutex, read by the audio thread without it.
    std::unique_ptr<std::array<PreviewSlot, kPreviewSlots>> previews_;
    std::atomic<bool> previewsPending_{false};
};

} // namespace quorl::engine
