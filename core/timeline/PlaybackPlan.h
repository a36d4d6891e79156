#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quorl::timeline {

struct AudioAsset;
class AssetStore;

// The clips that may sound, as the control side built them from one snapshot. Copied whole
// into the renderer, so the audio thread never follows control-side pointers other than
// the base assets' (which live as long as their store).
struct PlaybackPlan {
    static constexpr std::uint32_t kMaxClips = 1024;
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;

    struct Clip {
        std::uint32_t trackKey = 0;  // runtime target of the track it plays on
        std::uint32_t asset = 0;     // asset number
        std::uint64_t start = 0;     // timeline frame where the clip starts
        std::uint64_t sourceOffset = 0;  // first asset frame played
        std::uint64_t length = 0;        // frames on the timeline
        std::uint8_t loop = 0;           // bit 0: loop the asset from the source offset to its end
        float gain = 1.0f;               // linear
        std::uint64_t fadeIn = 0;        // frames
        std::uint64_t fadeOut = 0;       // frames
        // Resolved on the control side (resolvePlan): the base asset behind `asset` (null for
        // installed assets, which the renderer looks up by slot) and the output slot of the
        // track in the source layout. Hints only: the renderer checks the slot's key.
        const AudioAsset* source = nullptr;
        std::uint32_t slot = kNoSlot;

        bool operator==(const Clip&) const = default;
    };

    // The clips of one track in order of start frame: order[first .. first + count).
    struct Run {
        std::uint32_t trackKey = 0;
        std::uint32_t slot = kNoSlot;  // the slot hint of the run's first clip
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    std::uint64_t revision = 0;    // project revision of the snapshot it was built from
    std::uint64_t generation = 0;  // incremented by every plan publication
    std::uint32_t count = 0;       // at most 1024
    std::array<Clip, kMaxClips> clips{};

    // The index by time, built by indexByTime (before the plan is handed over): clip
    // numbers grouped by track key and sorted by start, with the running end of each track's
    // clips so far, so the clips sounding at a frame are found by a binary search.
    std::uint32_t indexedCount = 0xffffffffu;  // equals count once the index is built
    std::uint32_t runCount = 0;
    std::array<std::uint16_t, kMaxClips> order{};
    std::array<std::uint64_t, kMaxClips> reach{};
    std::array<Run, kMaxClips> runs{};

    bool indexed() const noexcept { return indexedCount == count; }
};

// [any-thread] Whether two plans play the same clips: same count and every entry equal.
// Revision, generation and the index are not compared.
bool sameClips(const PlaybackPlan& a, const PlaybackPlan& b) noexcept;

// [control-thread] Builds the plan's index by time. Never allocates.
void indexByTime(PlaybackPlan& plan) noexcept;

// [control-thread] Resolves each clip's base asset in `assets` and its output slot: the
// position of its track key in `slotKeys` (the source layout's order), kNoSlot when absent.
void resolvePlan(PlaybackPlan& plan, const AssetStore& assets, std::span<const std::uint32_t> slotKeys) noexcept;

} // namespace quorl::timeline
