#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/instrument/PluginTransport.h"
#include "core/platform/AudioBufferList.h"
#include "core/engine/AuditionBus.h"
#include "core/platform/AudioDeviceIdentity.h"
#include "core/engine/DelayLine.h"
#include "core/platform/DeviceStatus.h"
#include "core/engine/InsertPlan.h"
#include "core/platform/IAudioDevice.h"
#include "core/realtime/RenderTimeStamp.h"

namespace quorl::audio {
class AudioRuntime;
class Metronome;
} // namespace quorl::audio
namespace quorl::transport {
class TransportRuntime;
struct BlockState;
} // namespace quorl::transport
namespace quorl::timeline {
class Renderer;
} // namespace quorl::timeline
namespace quorl::instrument {
class InstrumentBank;
class PluginProcessor;
} // namespace quorl::instrument
namespace quorl::audio {
template <typename T>
class PlanHandoff;
struct RenderPlan;
} // namespace quorl::audio

namespace quorl::platform {
class DeviceQueue;
} // namespace quorl::platform

namespace quorl::engine {

class DelayLinePool;
class PreviewSlotsAndTargets;
class RenderWorkers;

// The output engine: owns the output stream on the system's default output device and runs
// the render callback at 48000 frames per second in stereo. It follows changes of the default
// device and of the device's rate or presence (polled on a private serial queue), fades the
// output out before any stop or switch, keeps the render-thread pool, and renders the same
// block pipeline offline for exports.
//
// The parameter bridge publishes only while the engine runs: start switches publishing on;
// stop, a failed start, a failed switch and teardown switch it off.
class OutputEngine {
public:
    using DelayLine = engine::DelayLine;

    static constexpr std::uint32_t kMaxFrames = 4096;
    static constexpr std::uint32_t kMaxSlots = 64;
    static constexpr std::uint32_t kMaxRenderThreads = 9;  // the audio thread and 8 render threads
    static constexpr std::uint32_t kBatchesPerBlock = 64;
    static constexpr std::uint32_t kDefaultBufferFrames = 512;
    static constexpr std::int32_t kInvalidBlock = -50;
    static constexpr std::chrono::milliseconds kFadeOutTimeout{100};

    static constexpr std::uint32_t kMaxNodes = 64;
    static constexpr std::uint32_t kMaxInserts = 512;
    static constexpr std::uint32_t kMaxSends = 128;
    static constexpr std::uint32_t kMaxSidechains = 32;
    static constexpr std::uint32_t kMaxInstrumentOutputs = 32;
    static constexpr std::uint32_t kMaxLatency = 16383;
    static constexpr std::uint32_t kChainFadeFrames = 128;

    // The audio side's fixed-size copy of an insert plan, with the render levels.
    struct Routing {
        struct Feed {
            InsertPlan::Sidechain feed{};
            std::uint8_t owner = 0;             // first feed with the same processor and key input
            std::uint32_t receivingTarget = 0;  // the chain key of the receiving processor
        };
        std::uint64_t nodeCount = 0;
        std::array<InsertPlan::Node, kMaxNodes> nodes{};
        std::uint64_t sendCount = 0;
        std::array<InsertPlan::Send, kMaxSends> sends{};
        std::uint64_t feedCount = 0;
        std::array<Feed, kMaxSidechains> feeds{};
        std::uint64_t outputCount = 0;
        std::array<InsertPlan::InstrumentOutput, kMaxInstrumentOutputs> outputs{};
        std::uint32_t totalLatency = 0;
        std::array<std::uint8_t, kMaxNodes> level{};
        std::uint32_t levelCount = 0;
        std::int32_t masterTail = -1;
    };

    // Fills `out` from the plan (none: an empty routing) up to the fixed limits, and computes
    // every node's level: one more than the highest level of the nodes feeding it.
    static void copyRouting(const InsertPlan* plan, Routing& out) noexcept;

    struct TrackLoad {
        std::uint32_t key = 0;
        float load = 0.0f;
    };

    struct Options {
        // How often the device watch polls while the engine runs; 0 leaves polling to
        // pollDevices() (tests).
        std::chrono::milliseconds devicePollInterval{250};
    };

    // [control-thread] The collaborators are not owned and must outlive the engine. Builds the
    // engine stopped and preallocates every render buffer and the 288 delay lines.
    OutputEngine(audio::AudioRuntime& runtime, PreviewSlotsAndTargets& bridge,
                 transport::TransportRuntime& transport, timeline::Renderer& timeline,
                 audio::Metronome& metronome, std::unique_ptr<platform::IAudioDevice> device, Options options);
    OutputEngine(audio::AudioRuntime& runtime, PreviewSlotsAndTargets& bridge,
                 transport::TransportRuntime& transport, timeline::Renderer& timeline,
                 audio::Metronome& metronome, std::unique_ptr<platform::IAudioDevice> device);
    // [control-thread] Stops watching, waits for device work in progress, closes the stream.
    ~OutputEngine();
    OutputEngine(const OutputEngine&) = delete;
    OutputEngine& operator=(const OutputEngine&) = delete;

    // [control-thread] Opens and starts the stream on the default output device; nothing
    // happens when already running. Returns the device status (also kept in status()).
    platform::DeviceStatus start();
    // [control-thread] Fades out (at most 100 ms), then stops the stream at once. The stream
    // stays open until the next start or teardown.
    platform::DeviceStatus stop();
    // [any-thread]
    bool running() const noexcept { return running_.load(std::memory_order_acquire); }
    // [control-thread] Stops and closes the stream and clears running.
    void dispose();

    // [control-thread] Total render threads including the audio thread (0 = automatic, at
    // most 9). Destroys the pool, which the next start or offline render rebuilds. The caller
    // stops a running engine around this call.
    void setRenderThreads(std::uint32_t count);
    // [control-thread] Pool threads + 1 when a pool exists; else the setting; else automatic + 1.
    std::uint32_t renderThreads() const;

    // [any-thread] Loads of the track slots with a non-zero key, up to the span's size and 64.
    std::size_t trackLoads(std::span<TrackLoad> out) const noexcept;
    // [any-thread] Smoothed load of the whole callback, its decaying peak, and the blocks that
    // took longer than their own duration (relaxed readings).
    float totalLoad() const noexcept { return smoothedTotal_.load(std::memory_order_relaxed); }
    float peakLoad() const noexcept { return peakTotal_.load(std::memory_order_relaxed); }
    std::uint64_t overloads() const noexcept { return overloads_.load(std::memory_order_relaxed); }
    // [any-thread] Whether the output is silent and still, with nothing handed over since the
    // block that found it so: what it shows (meters, transport) stays as it is until the
    // render wake is poked or a block sounds again. Chains that keep running (a plug-in with an
    // unbounded tail) do not make it false while the output and every meter stay exactly
    // silent; the device still renders them. Also true while the engine does not run.
    bool outputQuiet() const noexcept;
    // [any-thread] Non-finite samples replaced by silence in the track buffers so far.
    std::uint64_t nonFiniteSamples() const noexcept { return nonFinite_.load(std::memory_order_relaxed); }
    // [any-thread] The last device status (0 = fine).
    platform::DeviceStatus status() const noexcept { return status_.load(std::memory_order_relaxed); }
    // [control-thread] The device the stream is open on.
    std::optional<platform::AudioDeviceIdentity> currentDevice() const;

    // [control-thread] The instrument bank the blocks play MIDI through (not owned; null: none),
    // given before the engine first renders. The bank reads this engine's plug-in transport.
    void setInstrumentBank(instrument::InstrumentBank* bank) noexcept;

    // A stopped output rests (see IAudioDevice::mayRest) after this much silence, which no
    // delay line's compensation (at most 16383 frames) outlasts.
    static constexpr std::uint64_t kRestAfterFrames = 48000;

    // [control-thread] Hands the project's render plan to the audio thread: the next block
    // takes it whole, at its start, and renders every part of it from then on (the graph,
    // layout, clips, notes, samplers, instruments, automation, inserts and click). False,
    // handing nothing over, when the render state finds no memory.
    bool publishRenderPlan(std::unique_ptr<audio::RenderPlan> plan);
    // [control-thread] Takes back the plan the audio thread has not taken yet (null: none).
    std::unique_ptr<audio::RenderPlan> reclaimRenderPlan() noexcept;
    // [any-thread] The revision of the render plan the last block played (0: none yet).
    std::uint64_t renderedPlanRevision() const noexcept { return renderedPlan_.load(std::memory_order_acquire); }

    // [control-thread] The takes fed by tracks' bus inputs while recording (null: none).
    void publishRoutedTakes(std::unique_ptr<RoutedTakeSet> takes);
    // [control-thread] With output stopped or offline: replaces the stem taps (empty: none).
    void setTaps(std::span<const StemTap> taps);

    // [any-thread] Chains that rested in the last block, non-finite events caught around
    // processors, and the last processor whose output was not finite (relaxed readings).
    std::uint32_t chainsRested() const noexcept { return restedLastBlock_.load(std::memory_order_relaxed); }
    std::uint64_t nonFiniteEvents() const noexcept { return nonFiniteEvents_.load(std::memory_order_relaxed); }
    const instrument::PluginProcessor* lastNonFiniteProcessor() const noexcept {
        return lastNonFinite_.load(std::memory_order_relaxed);
    }

    // [control-thread] Turn the watch of the default output device, and of the open device's
    // rate and presence, on or off. Both are on while the engine runs.
    void watchSystem(bool on) noexcept { watchingSystem_.store(on, std::memory_order_release); }
    void watchDevice(bool on) noexcept { watchingDevice_.store(on, std::memory_order_release); }
    // [control-thread] Queues one poll of the device events on the device queue, as the watch
    // does at every interval: a new default output switches to it; a rate change or a device
    // that is gone restarts on the default device.
    void pollDevices();
    // [control-thread] Returns once the device work queued so far has run.
    void waitForDeviceWork();

    // [audio-thread] The device's callback: forwards to render.
    static int renderCallback(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                              const platform::AudioBufferList& buffers) noexcept;
    // [audio-thread] One block. Returns 0, or -50 (also kept as the status) before taking
    // anything from a queue when the list has fewer than 2 buffers, a buffer without data,
    // 0 frames or more than 4096. Never locks, allocates or waits. Blocks render only after
    // a start, beginOffline or a render plan: the first of these makes the buffers.
    int render(const realtime::RenderTimeStamp& time, std::uint32_t frames, const platform::AudioBufferList& buffers) noexcept;

    // [control-thread] Offline rendering for an export, while the stream is stopped. Between
    // begin and end, renderOffline renders one block into the given buffers (and builds the
    // render-thread pool first when there is none).
    void beginOffline();
    int renderOffline(std::uint32_t frames, float* left, float* right, double sampleTime);
    void endOffline();

    // [audio-thread] The musical clock of this block, for plug-ins and instruments. The address
    // stays the same for the engine's life.
    const instrument::PluginTransport* pluginTransport() const noexcept { return &pluginTransport_; }
    // [any-thread] The library's audition, mixed into the device's output only (see AuditionBus).
    AuditionBus& audition() noexcept { return audition_; }
    const AuditionBus& audition() const noexcept { return audition_; }

    // [any-thread] The total latency that the last block applied (relaxed).
    std::uint32_t publishedLatency() const noexcept { return publishedLatency_.load(std::memory_order_relaxed); }

    // Automation. Plug-in parameter values are remembered for the first 512 plug-in envelopes
    // of the current plan, so a value that stands still is sent once.
    static constexpr std::size_t kAutomationCacheSize = 512;
    static constexpr std::uint32_t kAutomationStep = 32;  // frames between plug-in evaluations

    // [audio-thread] Does not allocate, lock or wait. Evaluates every envelope of the block's
    // render plan and delivers the values: track and master overrides to the audio runtime for
    // its next beginBlock, send gains to this block's mixing, plug-in parameters through
    // `automate` (every 32 frames from `blockStart` while playing, once while stopped, never
    // resent unchanged) and sampler parameters to the bank. `timelineEnd` is where the block's
    // timeline ended (past a loop wrap: the position reached after it). Runs before the chains.
    void applyAutomation(bool playing, std::uint64_t blockStart, std::uint64_t timelineEnd,
                         std::uint32_t frames) noexcept;

private:
    struct RenderBuffers;
    struct RenderState;

    // Control side.
    // The render state, made by the first call that needs it: the start, an offline begin,
    // stem taps or a render plan, each before a block can render. Throws std::bad_alloc.
    RenderState& renderState();
    // Maps in the render buffers' pages for `slots` tracks (the most so far counts) and a
    // stream's blocks of `frames` (0: no change); nothing until a stream has started.
    void mapInRenderBuffers(std::uint32_t slots, std::uint32_t frames);
    platform::DeviceStatus startOnDevice(const platform::AudioDeviceIdentity& device);
    void rebuildPool(std::uint32_t periodFrames, int priority);
    void fadeOut();
    void switchDevice(bool followDefault);
    void pollNow();
    void setPublishing(bool on);

    // Render pipeline (audio thread).
    // Installs a new render plan's source layout (the track buffers' order).
    void takeLayouts() noexcept;
    // Takes a new render plan, and with it the click grid, at the block start.
    void takeRenderPlan() noexcept;
    void updatePluginTransport(const transport::BlockState& state, std::uint32_t frames) noexcept;
    void timelinePlaying(const transport::BlockState& state, std::uint32_t frames) noexcept;
    void timelineStopped(const transport::BlockState& state, std::uint32_t frames) noexcept;
    void renderTimeline(std::uint64_t position, std::uint32_t frames, std::uint32_t offset) noexcept;
    void fadeInSources(std::uint32_t offset, std::uint32_t frames) noexcept;
    void crossfadeFrom(std::uint64_t oldPosition, std::uint32_t offset, std::uint32_t frames) noexcept;
    // With `mixLeft` and `mixRight`, also sums every track into them, in groups of tracks in
    // track order (see RenderBuffers::kGroupTracks).
    void renderSlots(std::uint32_t frames, float* mixLeft = nullptr, float* mixRight = nullptr) noexcept;
    static void slotJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept;
    static void slotPart(void* context, std::uint32_t part, std::uint32_t thread) noexcept;
    // While the parts run, asks memory for what the block reads after the join of the tracks
    // of every part that has rendered since the last call.
    static void askRenderedParts(void* context) noexcept;
    // Group `g`'s sum (see RenderBuffers::kGroupTracks) of its tracks below `end`, from
    // silence in track order: each rendered into it, or, `rendered`, its row added.
    void sumGroup(std::uint32_t g, std::uint32_t end, std::uint32_t thread, bool rendered) noexcept;
    // The groups' sums added into the mix, in group order.
    void addGroups(std::uint32_t groups, std::uint32_t frames, float* mixLeft, float* mixRight) noexcept;
    // One track's block, timed as its job. With `sumLeft` and `sumRight` (a mix made in track
    // order, as on one thread), a track with no delay line after its fader is faded straight
    // into them; true: it was, and its row is not to be added.
    bool timedSlot(std::uint32_t slot, std::uint32_t thread, float* sumLeft, float* sumRight) noexcept;
    // timedSlot into the sum, and the track's row added after it where the job left it there.
    void sumSlot(std::uint32_t slot, std::uint32_t thread, float* sumLeft, float* sumRight) noexcept;
    bool renderSlot(std::uint32_t slot, std::uint32_t worker, float* sumLeft, float* sumRight) noexcept;
    // A slot whose block one clip plays whole at a constant gain, with nothing between the
    // timeline and the fader (no fade step, delay, instrument that sounds, or chain that
    // changes the sound), added straight into the sum: the fader reads the clip's samples, so
    // the track's are never stored and read again. While slot jobs render a mix's tracks,
    // such a slot without a sum is faded into its row in the same one pass. The same sums as the render and the fader
    // apart. False: not such a slot.
    bool mixFlatSlot(std::uint32_t slot, std::uint32_t worker, float* sumLeft, float* sumRight) noexcept;
    void measureLoad(std::uint32_t frames, std::uint64_t startNs) noexcept;
    // What a block leaves behind: `quiet`, nothing to play until something new is handed over
    // (the device may rest); `silent`, stopped, with the output and every meter exactly silent
    // and nothing but chains to run (what the display shows cannot change, though a chain may
    // still sound later).
    struct Stillness {
        bool quiet = false;
        bool silent = false;
    };
    Stillness blockStillness(bool playing, const float* left, const float* right, std::uint32_t frames) const noexcept;

    // Insert chains, levels and mixing (audio thread; the jobs on the render threads).
    void beginChains(const InsertPlan* plan) noexcept;
    bool routingChanged(std::uint32_t key) const noexcept;
    void renderRouted(const transport::BlockState& state, float* left, float* right, std::uint32_t frames) noexcept;
    // [audio-thread] After the first level is collected: whether the routing lets the slot
    // jobs fader and mix each track after its chain (see renderRouted); stem taps also must
    // be none for them to.
    bool levelsMixInJobs() const noexcept;
    // [audio-thread] Whether any track, not only the master, has an insert.
    bool trackChains() const noexcept;
    // [audio-thread] The layout's slots (a bit each) whose track has an insert that processes it.
    std::uint64_t insertedSlots() const noexcept;
    // [audio-thread] After the first level is collected: no record has a line, and no record's
    // slot is among `inserted`.
    bool firstLevelPlain(std::uint64_t inserted) const noexcept;
    // Binds the instruments to the tracks whose chain plays them and lists the rest.
    void planInstruments(std::uint32_t frames) noexcept;
    void renderUnboundInstruments() noexcept;
    // The records of one level's nodes; a track may rest only once its timeline is rendered.
    void collectLevel(std::uint32_t level, std::uint32_t frames, bool timelinesRendered) noexcept;
    // collectLevel(0, frames, false), kept from the last block where nothing it reads changed;
    // true: the records are those kept.
    bool collectFirstLevel(std::uint32_t frames) noexcept;
    // `firstLevelRan`: the first level's chains ran with the timelines, in the same hand-off.
    void renderLevels(float* left, float* right, std::uint32_t frames, bool firstLevelRan) noexcept;
    bool restsThisBlock(std::uint32_t slot, const InsertPlan::Node& node, bool hasLines, std::uint32_t frames) noexcept;
    bool keysSilent(std::uint32_t key, std::uint32_t frames) const noexcept;
    void runChainOrRest(std::uint32_t slot, std::uint32_t key, std::int32_t tail, float* left, float* right,
                        std::uint32_t frames) noexcept;
    void runChainFor(std::uint32_t key, float* left, float* right, std::uint32_t frames) noexcept;
    static void chainJob(void* context, std::uint32_t record, std::uint32_t thread) noexcept;
    void runChainRecord(std::uint32_t record, std::uint32_t worker) noexcept;
    // True when runChainRecord would leave a block of finite samples as it is: no line delays
    // it, nothing records or is added into it, its instrument adds nothing, no insert processes
    // it and no chain fades. (A block holding any sample that is not a finite number the chain
    // silences whole.)
    bool recordPassesThrough(std::uint32_t record) const noexcept;
    static void busyJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept;
    static void instrumentJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept;
    void mixNode(std::uint32_t slot, std::int32_t outputTarget, std::uint32_t outputDelay, std::uint32_t masterOffset,
                 const Routing* routing, float* masterLeft, float* masterRight, std::uint32_t frames,
                 bool chainRan) noexcept;
    void addSend(const InsertPlan::Send& send, const float* left, const float* right, std::uint32_t frames) noexcept;
    void prepareInstrumentOutputs() noexcept;
    void clearInstrumentOutputs() noexcept;
    void tapInto(std::uint32_t key, bool preFader, std::uint32_t masterOffset, const float* left, const float* right,
                 std::uint32_t frames) noexcept;

    audio::AudioRuntime& runtime_;
    PreviewSlotsAndTargets& bridge_;
    transport::TransportRuntime& transport_;
    timeline::Renderer& timeline_;
    audio::Metronome& metronome_;
    instrument::InstrumentBank* bank_ = nullptr;
    std::unique_ptr<platform::IAudioDevice> device_;
    Options options_;

    mutable std::mutex deviceMutex_;  // start, stop, switching, render-thread changes, teardown
    std::optional<platform::AudioDeviceIdentity> current_;
    bool open_ = false;
    std::unique_ptr<platform::DeviceQueue> queue_;  // made on first use
    std::uint32_t renderThreadSetting_ = 0;
    std::unique_ptr<RenderWorkers> workers_;

    std::atomic<bool> watchingSystem_{false};
    std::atomic<bool> watchingDevice_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> switching_{false};      // the callback must fade out
    std::atomic<bool> acknowledged_{false};   // the fade-out reached silence
    std::atomic<platform::DeviceStatus> status_{0};

    // Load figures: written by the audio thread, read by anyone (relaxed readings).
    std::array<std::atomic<std::uint32_t>, kMaxSlots> loadKeys_{};
    std::array<std::atomic<float>, kMaxSlots> slotLoads_{};
    std::atomic<float> smoothedTotal_{0.0f};
    std::atomic<float> peakTotal_{0.0f};
    std::atomic<std::uint64_t> overloads_{0};
    std::atomic<std::uint64_t> nonFinite_{0};
    std::atomic<std::uint32_t> publishedLatency_{0};
    std::atomic<std::uint32_t> restedLastBlock_{0};
    std::atomic<std::uint32_t> restedThisBlock_{0};
    std::atomic<std::uint32_t> chainsRunThisBlock_{0};
    // The render wake's epoch at the start of the last quiet block, plus one; 0: not quiet.
    std::atomic<std::uint64_t> quietAt_{0};
    // The same for the last block that ended a second of silent ones; 0: not silent.
    std::atomic<std::uint64_t> silentAt_{0};
    std::atomic<std::uint64_t> nonFiniteEvents_{0};
    std::atomic<const instrument::PluginProcessor*> lastNonFinite_{nullptr};
    std::unique_ptr<audio::PlanHandoff<audio::RenderPlan>> renderPlans_;
    std::atomic<std::uint64_t> renderedPlan_{0};
    std::unique_ptr<audio::PlanHandoff<RoutedTakeSet>> routedTakes_;

    AuditionBus audition_;

    instrument::PluginTransport pluginTransport_{};
    // Read by the blocks in place; made once by renderState.
    std::once_flag stateMade_;
    std::unique_ptr<RenderState> state_;
    std::unique_ptr<DelayLinePool> delays_;

    // Automation: the audio thread's per-block values (see applyAutomation).
    struct AutomationState;
    // [audio-thread] The plan's send gain, or the automated one of this block (last match).
    float automatedSendGain(std::uint32_t number, float planGain) const noexcept;
    std::unique_ptr<AutomationState> automation_;
};

} // namespace quorl::engine
