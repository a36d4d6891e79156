#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "core/timeline/AssetStore.h"
#include "core/timeline/PlanExchange.h"
#include "core/timeline/PlaybackPlan.h"
#include "core/timeline/TrackOutput.h"

namespace quorl::timeline {

// Plays the clips of the current playback plan into one stereo buffer per track, with edge
// ramps, raised-cosine fades, gain and seamless looping. A new plan that differs from the
// one playing is crossfaded in over 256 frames.
class Renderer {
public:
    static constexpr std::uint32_t kCrossfadeFrames = 256;
    static constexpr std::uint32_t kCrossfadeTracks = 64;

    struct Result {
        std::uint64_t plansTaken = 0;
        std::uint64_t clipsRendered = 0;
        std::uint32_t missingAssets = 0;
        std::uint8_t invalidOutput = 0;
    };

    // [control-thread] The store must outlive the renderer. Allocates every buffer now.
    explicit Renderer(const AssetStore& assets);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // [audio-thread] Takes every newly published plan, renders the current one at `position`
    // for `frames` into the outputs (zeroed first) and advances a running crossfade. Outputs
    // with a null buffer set invalidOutput and render nothing. Never locks or allocates.
    Result render(PlanExchange& exchange, std::uint64_t position, std::uint32_t frames,
                  std::span<const TrackOutput> outputs) noexcept;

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

private:
    struct Storage;

    const AssetStore& assets_;
    std::unique_ptr<Storage> storage_;
    bool hasPlan_ = false;
    std::uint32_t crossfade_ = kCrossfadeFrames;
    std::atomic<std::uint64_t> oldestAudible_{0};
};

} // namespace quorl::timeline
