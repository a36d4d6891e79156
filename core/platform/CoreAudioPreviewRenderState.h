#pragma once

// The output engine's render state: every buffer and flag the render pipeline works on,
// allocated once at construction. Private to the engine's own sources.

#include <array>
#include <cstdint>

#include "core/audio/OutputRamp.h"
#include "core/instrument/bank/InstrumentOutput.h"
#include "core/platform/CoreAudioPreview.h"
#include "core/platform/DelayLine.h"
#include "core/platform/SourceLayout.h"
#include "core/realtime/RuntimeCommitBatch.h"
#include "core/realtime/SpscQueue.h"
#include "core/timeline/Renderer.h"
#include "core/timeline/TrackOutput.h"

namespace quorl::platform {

struct CoreAudioPreview::RenderState {
    static constexpr std::uint32_t kContinuationFrames = 128;
    static constexpr std::uint32_t kStopFadeFrames = 64;

    // Source layouts: capacity 8, drained at each block start (the last one wins). Full: the
    // control side's tryPublishSourceLayout returns false.
    realtime::SpscQueue<SourceLayout, kLayoutCapacity> layouts;
    SourceLayout layout{};

    std::array<std::array<float, kMaxFrames>, kMaxSlots> trackLeft{};
    std::array<std::array<float, kMaxFrames>, kMaxSlots> trackRight{};
    std::array<timeline::TrackOutput, kMaxSlots> outputs{};
    // The same track buffers for the instrument bank, and the bank slot each layout slot's
    // job renders (kMaxSlots: none this block).
    std::array<instrument::InstrumentOutput, kMaxSlots> instrumentOutputs{};
    std::array<std::uint32_t, kMaxSlots> instrumentSlot{};
    std::array<std::array<float, kContinuationFrames>, kMaxSlots> continuationLeft{};
    std::array<std::array<float, kContinuationFrames>, kMaxSlots> continuationRight{};
    std::array<timeline::TrackOutput, kMaxSlots> continuationOutputs{};

    std::array<float, kMaxFrames> clickLeft{};
    std::array<float, kMaxFrames> clickRight{};
    std::array<float, DelayLine::kRingFrames> clickRingLeft{};
    std::array<float, DelayLine::kRingFrames> clickRingRight{};
    DelayLine clickDelay{clickRingLeft.data(), clickRingRight.data()};

    std::array<realtime::RuntimeCommitBatch, kBatchesPerBlock> batches{};
    audio::OutputRamp ramp{};

    // Timeline flags.
    bool wasPlaying = false;
    bool offline = false;
    bool fadeInPending = false;
    bool justStarted = false;
    std::uint64_t expectedPosition = 0;
    // A start fade or a jump crossfade that a short block cut off goes on in the next block,
    // so it always spans 128 frames. 128 means none is running.
    std::uint32_t startFadeDone = 128;
    std::uint32_t crossfadeDone = 128;
    std::uint64_t crossfadeOld = 0;  // old-position frame that the next crossfade frame blends
    // The stop fade likewise spans 64 frames across short blocks: frames of it done so far
    // (64 means none is running), the frame where its timeline sound goes on, and how far the
    // start fade had come when playback stopped (the stop fades out from that level).
    std::uint32_t stopFadeDone = kStopFadeFrames;
    std::uint64_t stopFadeFrom = 0;
    std::uint32_t stopStartFade = 128;

    std::uint32_t totalLatency = 0;  // of the insert plan; 0 while no plan delays anything

    // The block's timeline work, recorded in order on the audio thread and then carried out
    // for every track by the slot jobs (on the render threads), so the block forks and joins
    // once. Each step holds the fade state it starts from.
    struct TimelineStep {
        enum class Kind : std::uint8_t { Silence, Render, FadeIn, Crossfade, StopFade };
        Kind kind = Kind::Silence;
        std::uint32_t offset = 0;
        std::uint32_t frames = 0;
        std::uint64_t position = 0;
        std::uint32_t done = 0;       // frames of the fade before this step
        std::uint32_t startFade = 0;  // StopFade: how far the start fade had come
        timeline::Renderer::Pass pass{};
    };
    static constexpr std::uint32_t kMaxSteps = 16;
    std::array<TimelineStep, kMaxSteps> steps{};
    std::uint32_t stepCount = 0;

    // Slot jobs.
    std::uint32_t jobFrames = 0;
    std::array<std::uint64_t, kMaxSlots> slotNanoseconds{};
    std::array<std::uint32_t, kMaxSlots> slotNonFinite{};
    std::array<int, kMaxSlots> runtimeIndex{};
    std::array<DelayLine*, kMaxSlots> slotLines{};
    std::array<std::uint64_t, kMaxRenderThreads> threadClock{};  // end of each thread's last job

    // Whether the render threads take part: each way's measured cost of the slot phase in
    // nanoseconds per frame (smoothed; 0 = not measured yet). The slower way is tried again
    // every 64 blocks, so the choice follows the load.
    double serialCost = 0.0;
    double parallelCost = 0.0;
    std::uint32_t blocksSinceProbe = 0;

    // Load smoothing (audio thread's own copies of what it publishes).
    std::array<std::uint32_t, kMaxSlots> loadKeys{};
    std::array<float, kMaxSlots> smoothedLoads{};
    float smoothedTotal = 0.0f;
    float peakTotal = 0.0f;

    RenderState() {
        ramp.reset(false);
    }
};

} // namespace quorl::platform
