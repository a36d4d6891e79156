#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "core/timeline/AssetStore.h"
#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/TrackOutput.h"

namespace quorl::timeline {

// Plays the clips of the current playback plan into one stereo buffer per track, with edge
// ramps, raised-cosine fades, gain and seamless looping. A new plan that differs from the
// one playing is crossfaded in over 256 frames.
//
// Each block the clips sounding on a track are found through the plan's index by time, cut
// into spans of constant gain (the body of a clip) and spans whose gain is computed ahead
// (edge ramps and fades), and each span is one branch-free float loop. Gains are computed in
// double and stored as float, as before; the fade curve is a series good to 1e-9, so the
// output stays within 1e-6 (relative to the sample) of the plain per-sample computation.
//
// Tracks render independently: after beginBlock and pass on the audio thread, renderSlot
// may run for different slots on different threads at once.
class Renderer {
public:
    static constexpr std::uint32_t kCrossfadeFrames = 256;
    static constexpr std::uint32_t kCrossfadeTracks = 64;
    static constexpr std::uint32_t kMaxSlots = 64;

    struct Result {
        std::uint64_t plansTaken = 0;
        std::uint64_t clipsRendered = 0;
        std::uint32_t missingAssets = 0;
        std::uint8_t invalidOutput = 0;
    };

    // What one slot rendered.
    struct SlotResult {
        std::uint32_t clipsRendered = 0;
        std::uint32_t missingAssets = 0;
    };

    // One timeline render within a block: whether a plan plays and where the plan
    // crossfade stands for it.
    struct Pass {
        bool hasPlan = false;
        std::uint32_t crossfadeDone = kCrossfadeFrames;  // frames of the plan crossfade before this pass
        std::uint32_t crossfadeFrames = 0;               // of this pass's frames
    };

    // [control-thread] The store must outlive the renderer. Allocates every buffer now, its
    // pages untouched (see mapIn).
    explicit Renderer(const AssetStore& assets);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // [control-thread] Maps in, without writing them, the pages the blocks of a stream write
    // for `slots` tracks (plans and scratch), so the audio thread takes no page faults: before
    // the stream starts, and again when a plan brings more tracks (blocks may render meanwhile).
    void mapIn(std::uint32_t slots) const noexcept;

    // [audio-thread] Installs `fresh` as beginBlock does, renders the current plan at
    // `position` for `frames` into the outputs (zeroed first) and advances a running
    // crossfade. Outputs with a null buffer set invalidOutput and render nothing. Never locks
    // or allocates.
    Result render(const PlaybackPlan* fresh, std::uint64_t position, std::uint32_t frames,
                  std::span<const TrackOutput> outputs) noexcept;

    // [audio-thread] The first half of render, once per block: installs `fresh` (indexed;
    // null: the current plan stays) and matches the slots (at most 64) to the tracks of the
    // current and previous plans. Copies the plan: `fresh` need not outlive the call. Only the
    // keys of `outputs` are used by renderSlot; a null buffer sets invalidOutput.
    Result beginBlock(const PlaybackPlan* fresh, std::span<const TrackOutput> outputs) noexcept;

    // [audio-thread] Starts one render of `frames` frames after beginBlock: advances the plan
    // crossfade and publishes the oldest audible generation. A caller that gives the pass's
    // timeline position publishes it as the playhead too.
    Pass pass(std::uint32_t frames) noexcept;
    Pass pass(std::uint32_t frames, std::uint64_t position) noexcept;

    // [any-thread, one per slot] Renders slot `slot` (as matched by beginBlock) at `position`
    // into left/right (zeroed first), with the pass's share of the plan crossfade.
    SlotResult renderSlot(const Pass& pass, std::uint32_t slot, std::uint64_t position, std::uint32_t frames,
                          float* left, float* right) const noexcept;

    // A block of a slot that one clip plays whole at its constant gain: the clip's samples for
    // the block and that gain. renderSlot would write 0 + gain·x for each of them.
    struct FlatSpan {
        const float* left = nullptr;
        const float* right = nullptr;
        float gain = 0.0f;
        float sampleBound = 0.0f;  // the source's (AudioAsset::sampleBound)
        // The start of the next block's samples, and how many of them lie in the clip: what
        // a caller that fetches them itself asks of memory.
        const float* nextLeft = nullptr;
        const float* nextRight = nullptr;
        std::uint32_t ahead = 0;
    };
    // [any-thread, one per slot] True, with the span, where renderSlot would play the block so:
    // one clip sounds, it does not loop, no edge, fade or plan crossfade falls within the block.
    // The caller then plays the span in place of renderSlot, and asks memory for the next
    // block's samples itself (the span says where they are) while it reads this block's.
    bool flatSpan(const Pass& pass, std::uint32_t slot, std::uint64_t position, std::uint32_t frames,
                  FlatSpan& span) const noexcept;

    // [any-thread, one per slot] The current plan for slot `slot` at another position: no
    // crossfade. Silence before the first plan.
    SlotResult continueSlot(std::uint32_t slot, std::uint64_t position, std::uint32_t frames, float* left,
                            float* right) const noexcept;

    // [audio-thread] Zeroes the outputs for `frames` and adds every clip of `plan` that
    // overlaps [position, position + frames). Returns the clips rendered.
    std::uint64_t renderPlan(const PlaybackPlan& plan, std::uint64_t position, std::uint32_t frames,
                             std::span<const TrackOutput> outputs, Result& result) const noexcept;

    // [audio-thread] The current plan at another position: no take, no crossfade. Silence
    // before the first plan.
    void renderContinuation(std::uint64_t position, std::uint32_t frames,
                            std::span<const TrackOutput> outputs) noexcept;

    // [audio-thread] Forgets the current plan and ends any crossfade, so the next plan taken
    // plays at once (offline rendering starts this way). Call only from the thread that renders.
    void forgetPlan() noexcept;

    // [any-thread] The oldest plan generation that may still sound (acquire): installed assets
    // used only by older plans may be released.
    std::uint64_t oldestAudibleGeneration() const noexcept {
        return oldestAudible_.load(std::memory_order_acquire);
    }

    // [any-thread] Where the timeline last rendered (relaxed): what media streaming reads
    // ahead of. Moves counts every published position, so a reader tells a still playhead.
    std::uint64_t playhead() const noexcept { return playhead_.load(std::memory_order_relaxed); }
    std::uint64_t playheadMoves() const noexcept { return playheadMoves_.load(std::memory_order_relaxed); }

    // [any-thread] Streamed media the renderer met not yet resident and played as silence
    // (one per clip and block piece): a read-ahead that fell behind.
    std::uint64_t underruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }

    // [control-thread] Whether the thread that renders may wait for the disk (an export): it
    // then reads streamed media whether resident or not. Off for the audio device.
    void setMayWait(bool mayWait) noexcept { mayWait_.store(mayWait, std::memory_order_relaxed); }
    bool mayWait() const noexcept { return mayWait_.load(std::memory_order_relaxed); }

private:
    // Makes the incoming plan current, fading from the playing one when the clips differ.
    void installIncoming() noexcept;
    // Matches the slots to the tracks of the current and previous plans.
    void matchSlots(std::span<const TrackOutput> outputs, Result& result) noexcept;
    struct Storage;
    struct Pages;
    struct Scratch;

    // How samples meet the buffer: added to what is there, or written over all of it (the
    // frames no clip plays become silence), which spares the block a pass of zeros first.
    enum class Write : std::uint8_t { Add, Over };

    SlotResult renderTrack(const PlaybackPlan& plan, std::uint32_t run, std::uint32_t trackKey,
                           std::uint64_t position, std::uint32_t frames, float* left, float* right,
                           Scratch& scratch, Write write = Write::Add) const noexcept;
    void renderClip(const PlaybackPlan::Clip& clip, const AudioAsset& asset, std::uint64_t position,
                    std::uint32_t frames, float* left, float* right, Scratch& scratch,
                    Write write = Write::Add) const noexcept;
    const AudioAsset* assetOf(const PlaybackPlan::Clip& clip) const noexcept;

    const AssetStore& assets_;
    std::unique_ptr<Storage> storage_;
    bool hasPlan_ = false;
    std::uint32_t crossfade_ = kCrossfadeFrames;
    std::atomic<std::uint64_t> oldestAudible_{0};
    std::atomic<std::uint64_t> playhead_{0};
    std::atomic<std::uint64_t> playheadMoves_{0};
    mutable std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> mayWait_{false};
};

// [any-thread] The run of `plan` (its index) holding the clips of `trackKey`, or
// PlaybackPlan::kMaxClips when the track has none or the plan has no index.
std::uint32_t findRun(const PlaybackPlan& plan, std::uint32_t trackKey) noexcept;

} // namespace quorl::timeline
