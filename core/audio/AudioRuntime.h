#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>

#include "core/audio/AudioGraphSnapshot.h"
#include "core/audio/MeterSnapshot.h"
#include "core/realtime/FreshPages.h"
#include "core/realtime/RuntimeCommitBatch.h"
#include "core/realtime/SpscQueue.h"

namespace quorl::audio {

// The audio thread's copy of the mixer: up to 64 tracks with gain, trim, pan, mute and
// solo silencing, and the master gain. Each block it installs waiting graph snapshots,
// applies parameter batches, ramps every fader linearly across the block, applies the
// master fader and hands a meter snapshot back.
//
// Trim: the chain's built-in trim device applies a trim's gain. The fader's trim term
// comes from the graph snapshot alone (the control side sends 0); trim changes in a
// parameter batch are checked but never move the fader, or a trim would be heard twice.
class AudioRuntime {
public:
    static constexpr std::uint32_t kMaxTracks = 64;
    static constexpr std::uint32_t kMaxFrames = 4096;
    static constexpr std::size_t kMeterCapacity = 256;

    // What one block did. Filled by beginBlock, completed by endBlock.
    struct BlockResult {
        std::uint64_t revisionApplied = 0;
        std::uint64_t graphsInstalled = 0;
        std::uint64_t batchesApplied = 0;
        std::uint64_t staleBatches = 0;
        std::uint64_t rejectedChanges = 0;
        std::uint8_t meterDropped = 0;
        std::uint8_t noFrames = 0;
    };

    // One track's automated values for the next block.
    struct AutomationOverride {
        std::uint32_t target = 0;
        std::uint32_t hasGain = 0;
        double gainDb = 0.0;
        std::uint32_t hasPan = 0;
        double pan = 0.0;
    };

    struct TrackRecord {
        std::uint32_t target = 0;
        double gainDb = 0.0;
        double trimDb = 0.0;
        double currentLeft = 0.0;   // linear gains reached at the end of the last block
        double currentRight = 0.0;
        bool muted = false;
        double pan = 0.0;
        bool soloSilenced = false;
        bool hasAutomatedGain = false;
        double automatedGainDb = 0.0;
        bool hasAutomatedPan = false;
        double automatedPan = 0.0;
        // The last gain turned into a factor: a fader at rest costs no pow per block.
        mutable double memoDb = std::numeric_limits<double>::quiet_NaN();
        mutable double memoGain = 0.0;
        // Something the gains follow may have changed since a block last reached them (a new
        // record, a parameter, automation); while false the current gains are the targets.
        bool changed = true;
    };

    // [control-thread] Allocates the meter ring (its pages untouched: see mapInMeters);
    // nothing allocates afterwards.
    AudioRuntime();
    ~AudioRuntime();
    AudioRuntime(const AudioRuntime&) = delete;
    AudioRuntime& operator=(const AudioRuntime&) = delete;

    // [audio-thread] Records the automation for the next beginBlock, which consumes it for
    // that block only. The records must stay valid until then.
    void setAutomationOverrides(const AutomationOverride* records, std::uint32_t count,
                                bool masterActive, double masterGainDb) noexcept;

    // [audio-thread] Installs `planned` (a render plan's new graph; null: none), applies the
    // batches in order (a batch older than the applied revision is skipped whole), takes the
    // automation and starts the meter snapshot. A block of 0 frames changes nothing.
    BlockResult beginBlock(const AudioGraphSnapshot* planned, std::span<const realtime::RuntimeCommitBatch> batches,
                           std::uint32_t frames) noexcept;

    // [audio-thread] The next block with frames starts every fader and the master at its
    // target rather than ramping from the last block's gains, so a render that starts afresh
    // (an export) hears nothing of the faders, mutes and solos as they stood before it.
    void settleFaders() noexcept { settleNext_ = true; }

    // [audio-thread] Replaces the track records; tracks that stay keep their current gains
    // so their faders ramp on from where they were; new ones start at their targets.
    void installGraph(const AudioGraphSnapshot& snapshot) noexcept;

    // [audio-thread] Fader, pan and meters of installed track `index`. A null right input
    // plays the left on both sides; a null left input is silence. The result is added to
    // the outputs with Accumulate::Add, else written. Input samples that are not finite
    // numbers play as silence; their count goes to `nonFinite` when given. Calls for
    // different tracks may run on different threads at once (between beginBlock and
    // endBlock).
    // A caller that has already found every input sample finite says so with
    // Samples::Finite, and the fader does not test each one again.
    enum class Accumulate : std::uint8_t { Replace, Add };
    enum class Samples : std::uint8_t { Unchecked, Finite };
    void renderTrack(std::uint32_t index, const float* inLeft, const float* inRight, float* outLeft,
                     float* outRight, Accumulate accumulate, std::uint32_t frames,
                     std::uint32_t* nonFinite = nullptr, Samples samples = Samples::Unchecked) noexcept;

    // [audio-thread] renderTrack of the samples 0 + sourceGain·x of the two source channels
    // (what a render playing that source at that gain would write, tested as `samples` says),
    // made in the fader's pass rather than stored first: the same output, meters and count.
    // Added to the outputs unless `accumulate` says Replace. Nothing is made for a track not
    // installed. The sources' frames up to `fetchEnd` from their start (past `frames`: the
    // next block's) may be asked of memory ahead of their reading; none when it is 0.
    void addScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight, float sourceGain,
                        float* outLeft, float* outRight, std::uint32_t frames, std::uint32_t* nonFinite = nullptr,
                        Samples samples = Samples::Unchecked, Accumulate accumulate = Accumulate::Add,
                        std::uint32_t fetchEnd = 0) noexcept;
    // [audio-thread] addScaledTrack where every 0 + sourceGain·x is a finite number, as
    // renderTrack with Samples::Finite would make them: true. Otherwise false, with the fader
    // and meters as they were but the outputs holding some of the block's samples: the caller
    // puts back what it kept (added), or makes them again (replaced). False also for a track
    // not installed (nothing made).
    bool addFiniteScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight,
                              float sourceGain, float* outLeft, float* outRight, std::uint32_t frames,
                              Accumulate accumulate = Accumulate::Add, std::uint32_t fetchEnd = 0) noexcept;

    // [audio-thread] The fader of the track with that key, in place. A key that is not
    // installed silences the buffers and returns false.
    bool applyFader(std::uint32_t target, float* left, float* right, std::uint32_t frames,
                    std::uint32_t* nonFinite = nullptr) noexcept;
    // [audio-thread] The same for the installed track `index` (from indexOf; -1 silences).
    bool applyFaderAt(int index, float* left, float* right, std::uint32_t frames,
                      std::uint32_t* nonFinite = nullptr, Samples samples = Samples::Unchecked) noexcept;

    // How the fader reckons the sums of squares its RMS meters are made of. Fused: with the
    // processor's fused multiply-add, where it has that and AVX2; the samples and the peaks are
    // the same bits either way, and an RMS reading moves by a few units in its last place (below
    // 1e-6 of itself). Plain: each product and sum rounded apart, the reckoning the runtime's
    // own tests pin bit for bit; the sanitized builds, which run those tests, keep it unless
    // asked. A runtime starts on the machine's path.
    enum class FaderPath : std::uint8_t { Plain, Fused };
    static bool fusedFaderAvailable() noexcept;
    // [audio-thread] Between blocks; Fused where it is not available stays Plain.
    void setFaderPath(FaderPath path) noexcept;
    FaderPath faderPath() const noexcept { return faderPath_; }

    // [audio-thread] Master fader and master meters on the output, then the meter snapshot
    // goes out; a full meter ring drops it and sets the result's meterDropped.
    void endBlock(float* outLeft, float* outRight, std::uint32_t frames, BlockResult& result) noexcept;
    // [audio-thread] Asks memory for what endBlock reads and writes of the meters of the track
    // at `index`, once its fader has run in this block: a render thread that faded it wrote
    // them on its own core, and asked for while the audio thread waits for the other tracks,
    // they are in this core's cache by the time endBlock gathers them.
    void prefetchMeters(std::uint32_t index) const noexcept;
    // [audio-thread] After endBlock: every meter of the block read exactly nothing.
    bool metersSilent() const noexcept;

    // [control-thread] Maps in the meter ring's pages without writing them, so the blocks'
    // snapshots take no page faults: before a stream starts (any time, even while blocks run).
    void mapInMeters() const noexcept;

    // [control-thread] Pops one meter snapshot; false when none waits.
    bool tryPopMeter(MeterSnapshot& out) noexcept;

    // [any-thread] The revision the audio thread last applied (relaxed: a reading only).
    std::uint64_t activeProjectRevision() const noexcept {
        return activeRevision_.load(std::memory_order_relaxed);
    }

    // [audio-thread] Reading helpers for the render pipeline and tests.
    std::uint32_t trackCount() const noexcept { return trackCount_; }
    const TrackRecord& track(std::uint32_t index) const noexcept { return tracks_[index]; }
    int indexOf(std::uint32_t target) const noexcept;
    // Counts the graphs installed: while it stands, indexOf answers as it did.
    std::uint64_t graphsInstalled() const noexcept { return graphsInstalled_; }
    double masterGainDb() const noexcept { return masterGainDb_; }
    // Linear master gain applied to each frame of the last block (first 4096 frames).
    const std::array<float, kMaxFrames>& masterGainPerFrame() const noexcept { return masterPerFrame_; }

private:
    void applyChange(const realtime::RuntimeChange& change, BlockResult& result) noexcept;
    void targets(const TrackRecord& t, double& left, double& right) const noexcept;
    // Where a track's gains start this block, how far they move a frame and where they end.
    struct FaderMove {
        double targetLeft = 0.0;
        double targetRight = 0.0;
        float currentLeft = 0.0f;
        float stepLeft = 0.0f;
        float currentRight = 0.0f;
        float stepRight = 0.0f;
        bool ramp() const noexcept { return stepLeft != 0.0f || stepRight != 0.0f; }
    };
    FaderMove faderMove(const TrackRecord& t, std::uint32_t frames) const noexcept;
    // The block's pass is done: the meter's peak and frames kept, the gains at their targets.
    void faderMoved(std::uint32_t index, const FaderMove& move, float peak, std::uint32_t frames) noexcept;
    friend struct TrackPasses;

    FaderPath faderPath_ = FaderPath::Plain;
    std::array<TrackRecord, kMaxTracks> tracks_{};
    std::array<TrackRecord, kMaxTracks> previous_{};  // scratch of installGraph
    std::uint32_t trackCount_ = 0;
    std::uint64_t graphsInstalled_ = 0;
    std::uint64_t revision_ = 0;
    std::atomic<std::uint64_t> activeRevision_{0};
    double masterGainDb_ = 0.0;
    double currentMaster_ = 1.0;
    // The master's last gain turned into a factor, as a track's.
    double masterMemoDb_ = std::numeric_limits<double>::quiet_NaN();
    double masterMemoGain_ = 1.0;
    bool masterInitialised_ = false;
    bool settleNext_ = false;
    bool masterAutomated_ = false;
    double masterAutomatedDb_ = 0.0;
    std::array<float, kMaxFrames> masterPerFrame_{};
    std::uint32_t unityFrames_ = 0;  // the first frames of masterPerFrame_ known to be 1
    std::uint64_t clippedTotal_ = 0;
    std::uint64_t blockSequence_ = 0;

    const AutomationOverride* overrides_ = nullptr;
    bool automatedLastBlock_ = false;  // an override set a record's automated gain or pan
    std::uint64_t meterGraph_ = ~std::uint64_t{0};  // the graph the snapshot's keys are of
    std::uint32_t overrideCount_ = 0;
    bool pendingMasterActive_ = false;
    double pendingMasterDb_ = 0.0;

    MeterSnapshot meter_{};
    // Each track's sum of squares in parts (the frames after the vectors, then four lanes) and
    // its frames this block: they are totalled and rooted in endBlock, all tracks together,
    // rather than at the end of each track's pass, where the next track would wait for them.
    std::array<std::array<float, 5>, kMaxTracks> squareSums_{};
    std::array<std::uint32_t, kMaxTracks> rmsFrames_{};
    std::array<std::uint64_t, kMaxTracks> meteredIn_{};  // the block a track was last metered in
    // Capacity 256; when full the block's snapshot is dropped (the control side reads later ones).
    // Some hundred kilobytes in fresh pages: a project made but never played touches none of them.
    using MeterRing = realtime::SpscQueue<MeterSnapshot, kMeterCapacity>;
    static_assert(std::is_trivially_destructible_v<MeterRing>);
    realtime::FreshPages meterPages_{sizeof(MeterRing)};
    MeterRing* const meters_;
};

} // namespace quorl::audio
