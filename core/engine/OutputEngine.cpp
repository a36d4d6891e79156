#include "core/engine/OutputEngine.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/audio/PlanHandoff.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/engine/OutputEngineAutomationState.h"
#include "core/engine/RenderState.h"
#include "core/engine/DelayLinePool.h"
#include "core/platform/DeviceQueue.h"
#include "core/realtime/FreshPages.h"
#include "core/realtime/RealtimeThread.h"
#include "core/engine/RenderWorkers.h"
#include "core/timeline/Renderer.h"
#include "core/realtime/RenderWake.h"

namespace quorl::engine {

OutputEngine::OutputEngine(audio::AudioRuntime& runtime, engine::PreviewSlotsAndTargets& bridge,
                           transport::TransportRuntime& transport, timeline::Renderer& timeline,
                           audio::Metronome& metronome, std::unique_ptr<platform::IAudioDevice> device,
                           Options options)
    : runtime_(runtime),
      bridge_(bridge),
      transport_(transport),
      timeline_(timeline),
      metronome_(metronome),
      device_(std::move(device)),
      options_(options),
      delays_(std::make_unique<DelayLinePool>()) {
    renderPlans_ = std::make_unique<audio::PlanHandoff<audio::RenderPlan>>();
    routedTakes_ = std::make_unique<audio::PlanHandoff<RoutedTakeSet>>();
    automation_ = std::make_unique<AutomationState>();
    for (auto& k : loadKeys_) k.store(0, std::memory_order_relaxed);
    for (auto& l : slotLoads_) l.store(0.0f, std::memory_order_relaxed);
}

OutputEngine::OutputEngine(audio::AudioRuntime& runtime, engine::PreviewSlotsAndTargets& bridge,
                           transport::TransportRuntime& transport, timeline::Renderer& timeline,
                           audio::Metronome& metronome, std::unique_ptr<platform::IAudioDevice> device)
    : OutputEngine(runtime, bridge, transport, timeline, metronome, std::move(device), Options{}) {}

OutputEngine::~OutputEngine() {
    watchSystem(false);
    watchDevice(false);
    platform::DeviceQueue* queue = nullptr;
    {
        std::lock_guard lock(deviceMutex_);
        queue = queue_.get();
    }
    if (queue != nullptr) {
        queue->setTick(nullptr, std::chrono::milliseconds(0));
        queue->drain();  // no switch is still running after this
    }
    {
        std::lock_guard lock(deviceMutex_);
        if (device_ && open_) {
            device_->abort();
            device_->close();
        }
        open_ = false;
        running_.store(false, std::memory_order_release);
        setPublishing(false);
        workers_.reset();
    }
    queue_.reset();
}

void OutputEngine::setInstrumentBank(instrument::InstrumentBank* bank) noexcept {
    bank_ = bank;
    if (bank_ != nullptr) bank_->setTransport(&pluginTransport_);
}

void OutputEngine::setPublishing(bool on) { bridge_.setPublishingEnabled(on); }

void OutputEngine::RenderBuffers::mapIn(std::uint32_t slots, std::uint32_t frames) noexcept {
    // A kernel that cannot populate leaves the faults to the blocks.
    const auto populate = [](const void* from, std::size_t bytes) noexcept { (void)realtime::populate(from, bytes); };
    const std::size_t rowBytes = std::size_t{frames} * sizeof(float);
    for (std::uint32_t i = 0; i < slots; ++i) {
        populate(trackLeft.data() + rowStart(i), rowBytes);
        populate(trackRight.data() + rowStart(i), rowBytes);
    }
    populate(busLeft.data(), slots * sizeof(busLeft[0]));
    populate(busRight.data(), slots * sizeof(busRight[0]));
    for (std::uint32_t f = 0; f < kMaxSidechains; ++f) {
        populate(keyLeft[f].data(), rowBytes);
        populate(keyRight[f].data(), rowBytes);
    }
    // The rest lies together from the continuation rows to the end.
    const auto* rest = reinterpret_cast<const char*>(continuationLeft.data());
    populate(rest, static_cast<std::size_t>(reinterpret_cast<const char*>(this + 1) - rest));
}

void OutputEngine::mapInRenderBuffers(std::uint32_t slots, std::uint32_t frames) {
    RenderState& s = *state_;
    std::lock_guard lock(s.mapMutex);
    s.wantedSlots = std::max(s.wantedSlots, std::min(slots, kMaxSlots));
    s.streamFrames = std::max(s.streamFrames, std::min(frames, kMaxFrames));
    // Before a stream starts nothing is mapped: an open, an export or a plan alone touch
    // nothing, and the start maps what its blocks write.
    if (s.streamFrames == 0) return;
    if (s.mappedFrames != 0 && s.wantedSlots <= s.mappedSlots && s.streamFrames <= s.mappedFrames) return;
    s.buffers->mapIn(s.wantedSlots, s.streamFrames);
    // The clip renderer's plans and scratch, and the meter ring the blocks fill, are mapped
    // untouched when the project is made, and mapped in here the same way.
    timeline_.mapIn(s.wantedSlots);
    if (s.mappedFrames == 0) runtime_.mapInMeters();
    s.mappedSlots = s.wantedSlots;
    s.mappedFrames = s.streamFrames;
}

OutputEngine::RenderState& OutputEngine::renderState() {
    // The state is small; its sample buffers are mapped without being touched (see
    // RenderBuffers), so the first plan an open publishes costs what the plan does.
    std::call_once(stateMade_, [this] { state_ = std::make_unique<RenderState>(); });
    return *state_;
}

std::optional<platform::AudioDeviceIdentity> OutputEngine::currentDevice() const {
    std::lock_guard lock(deviceMutex_);
    return open_ ? current_ : std::nullopt;
}

void OutputEngine::rebuildPool(std::uint32_t periodFrames, int priority) {
    // The threads stopped here still count in the load average; they are not other work.
    const std::uint32_t stopped = workers_ ? workers_->threadCount() : 0;
    workers_.reset();
    const std::uint32_t helpers =
        renderThreadSetting_ != 0 ? renderThreadSetting_ - 1 : RenderWorkers::automaticHelpers(stopped);
    try {
        workers_ = std::make_unique<RenderWorkers>(helpers, periodFrames, platform::IAudioDevice::kSampleRateHz, priority);
    } catch (...) {
        workers_.reset();  // everything then runs on the audio thread
    }
}

platform::DeviceStatus OutputEngine::startOnDevice(const platform::AudioDeviceIdentity& device) {
    platform::DeviceStatus status = device_->open(device, kDefaultBufferFrames, &OutputEngine::renderCallback, this);
    if (status != platform::device_status::kOk) return status;
    open_ = true;
    current_ = device;
    std::uint32_t frames = device_->bufferFrames();
    if (frames == 0) frames = kDefaultBufferFrames;
    rebuildPool(frames, device_->callbackPriority());
    // The stream's first blocks write into pages no render has written yet: mapped in here,
    // before the stream starts, they cost the audio thread no faults.
    (void)renderState();
    mapInRenderBuffers(0, frames);
    audition_.setLatency(device_->latencyFrames());
    // On before the first block, so a commit made while the stream starts reaches it.
    setPublishing(true);
    return device_->start();
}

platform::DeviceStatus OutputEngine::start() {
    std::lock_guard lock(deviceMutex_);
    if (running_.load(std::memory_order_acquire)) return platform::device_status::kOk;
    if (!device_) {
        status_.store(platform::device_status::kBadDevice, std::memory_order_relaxed);
        return platform::device_status::kBadDevice;
    }
    watchSystem(false);
    watchDevice(false);
    if (open_) device_->close();
    open_ = false;
    renderState().ramp.reset(false);
    switching_.store(false, std::memory_order_release);
    acknowledged_.store(false, std::memory_order_release);

    const std::optional<platform::AudioDeviceIdentity> device = device_->defaultOutput();
    platform::DeviceStatus status = device ? startOnDevice(*device) : platform::device_status::kBadDevice;
    if (status != platform::device_status::kOk) {
        if (open_) device_->close();
        open_ = false;
        current_.reset();
        setPublishing(false);
        status_.store(status, std::memory_order_relaxed);
        return status;
    }
    running_.store(true, std::memory_order_release);
    status_.store(platform::device_status::kOk, std::memory_order_relaxed);
    watchSystem(true);
    watchDevice(true);
    if (options_.devicePollInterval.count() > 0) {
        if (!queue_) queue_ = std::make_unique<platform::DeviceQueue>();
        queue_->setTick([this] { pollNow(); }, options_.devicePollInterval);
    }
    return platform::device_status::kOk;
}

void OutputEngine::fadeOut() {
    acknowledged_.store(false, std::memory_order_release);
    switching_.store(true, std::memory_order_release);
    realtime::RenderWake::poke();  // a resting output renders the fade it is waiting for
    const auto deadline = std::chrono::steady_clock::now() + kFadeOutTimeout;
    // The render callback acknowledges once its 64-frame ramp reaches silence; a stalled
    // device never does, so the wait gives up after 100 ms.
    while (!acknowledged_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

platform::DeviceStatus OutputEngine::stop() {
    std::lock_guard lock(deviceMutex_);
    if (queue_) queue_->setTick(nullptr, std::chrono::milliseconds(0));
    watchSystem(false);
    watchDevice(false);
    if (!open_) {
        running_.store(false, std::memory_order_release);
        setPublishing(false);
        return platform::device_status::kOk;
    }
    if (running_.load(std::memory_order_acquire)) fadeOut();
    // The output is silent now: abort instead of a draining stop, which can block on a
    // stalled device.
    const platform::DeviceStatus status = device_->abort();
    switching_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    setPublishing(false);
    status_.store(status, std::memory_order_relaxed);
    return status;
}

void OutputEngine::dispose() {
    std::lock_guard lock(deviceMutex_);
    if (queue_) queue_->setTick(nullptr, std::chrono::milliseconds(0));
    watchSystem(false);
    watchDevice(false);
    if (open_) {
        device_->abort();
        device_->close();
    }
    open_ = false;
    current_.reset();
    running_.store(false, std::memory_order_release);
    setPublishing(false);
}

void OutputEngine::setRenderThreads(std::uint32_t count) {
    std::lock_guard lock(deviceMutex_);
    renderThreadSetting_ = std::min(count, kMaxRenderThreads);
    workers_.reset();
}

std::uint32_t OutputEngine::renderThreads() const {
    std::lock_guard lock(deviceMutex_);
    if (workers_) return workers_->threadCount() + 1;
    if (renderThreadSetting_ != 0) return renderThreadSetting_;
    return RenderWorkers::automaticHelpers() + 1;
}

std::size_t OutputEngine::trackLoads(std::span<TrackLoad> out) const noexcept {
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < kMaxSlots && n < out.size(); ++i) {
        const std::uint32_t key = loadKeys_[i].load(std::memory_order_relaxed);
        if (key == 0) continue;
        out[n++] = TrackLoad{key, slotLoads_[i].load(std::memory_order_relaxed)};
    }
    return n;
}

void OutputEngine::pollDevices() {
    std::lock_guard lock(deviceMutex_);
    if (!queue_) queue_ = std::make_unique<platform::DeviceQueue>();
    queue_->post([this] { pollNow(); });
}

void OutputEngine::waitForDeviceWork() {
    platform::DeviceQueue* queue = nullptr;
    {
        std::lock_guard lock(deviceMutex_);
        queue = queue_.get();
    }
    if (queue != nullptr) queue->drain();
}

void OutputEngine::pollNow() {
    bool follow = false;
    bool restart = false;
    {
        std::lock_guard lock(deviceMutex_);
        if (!running_.load(std::memory_order_acquire) || !open_) return;
        const platform::DeviceEvents events = device_->poll();
        const bool system = watchingSystem_.load(std::memory_order_acquire);
        const bool device = watchingDevice_.load(std::memory_order_acquire);
        follow = system && events.defaultOutputChanged;
        restart = !follow && device && (events.rateChanged || events.deviceGone);
    }
    if (follow) switchDevice(true);
    if (restart) switchDevice(false);
}

void OutputEngine::switchDevice(bool followDefault) {
    std::lock_guard lock(deviceMutex_);
    if (!running_.load(std::memory_order_acquire) || !open_) return;
    const std::optional<platform::AudioDeviceIdentity> device = device_->defaultOutput();
    if (!device) return;
    if (followDefault && current_ == device) return;  // the same device again: nothing to do
    fadeOut();
    device_->abort();
    device_->close();
    open_ = false;
    watchDevice(false);
    current_ = device;
    renderState().ramp.reset(false);  // the stream is closed: the callback cannot be running
    switching_.store(false, std::memory_order_release);
    acknowledged_.store(false, std::memory_order_release);
    const platform::DeviceStatus status = startOnDevice(*device);
    status_.store(status, std::memory_order_relaxed);
    if (status != platform::device_status::kOk) {
        if (open_) device_->close();
        open_ = false;
        running_.store(false, std::memory_order_release);
        watchSystem(false);
        setPublishing(false);
        if (queue_) queue_->setTick(nullptr, std::chrono::milliseconds(0));
        return;
    }
    watchDevice(true);
}

void OutputEngine::beginOffline() {
    RenderState& s = renderState();
    // An export hears every automated plug-in value from its first block on.
    automation_->resetCache = true;
    s.offline = true;
    timeline_.setMayWait(true);  // an export may wait for streamed media; the device never
    s.wasPlaying = false;
    s.expectedPosition = 0;
    s.fadeInPending = false;
    s.startFadeDone = RenderState::kContinuationFrames;
    s.crossfadeDone = RenderState::kContinuationFrames;
    s.stopFadeDone = RenderState::kStopFadeFrames;
    switching_.store(false, std::memory_order_release);
    acknowledged_.store(false, std::memory_order_release);
    s.ramp.reset(true);
    s.threadChoice.startExport();
    timeline_.forgetPlan();
    s.installedTimeline = nullptr;  // the next block installs the plan's clips again
    if (bank_ != nullptr) bank_->silence();  // no held voice or waiting live note reaches the export
    // Exports start at the plan's send gains and the faders' own, and no chain counts silence
    // from before.
    s.sendStates.fill({});
    runtime_.settleFaders();
    s.silence.fill(0);
}

bool OutputEngine::publishRenderPlan(std::unique_ptr<audio::RenderPlan> plan) {
    try {
        (void)renderState();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A plan with more tracks than any before writes into more rows: mapped in before the
    // blocks take it, here, off the audio thread.
    if (plan && plan->layout) mapInRenderBuffers(plan->layout->count, 0);
    renderPlans_->publish(std::move(plan));
    return true;
}

std::unique_ptr<audio::RenderPlan> OutputEngine::reclaimRenderPlan() noexcept { return renderPlans_->reclaim(); }

void OutputEngine::publishRoutedTakes(std::unique_ptr<RoutedTakeSet> takes) {
    routedTakes_->publish(std::move(takes));
}

void OutputEngine::setTaps(std::span<const StemTap> taps) {
    RenderState& s = renderState();
    s.taps.assign(taps.begin(), taps.end());
    s.tapRings.assign(taps.size() * 2 * DelayLine::kRingFrames, 0.0f);
    s.tapLines.clear();
    s.tapLines.reserve(taps.size());
    for (std::size_t i = 0; i < taps.size(); ++i) {
        float* ring = s.tapRings.data() + i * 2 * DelayLine::kRingFrames;
        s.tapLines.emplace_back(ring, ring + DelayLine::kRingFrames);
    }
}

int OutputEngine::renderOffline(std::uint32_t frames, float* left, float* right, double sampleTime) {
    // The export owns the stopped engine, so nothing else changes the pool meanwhile; the
    // mutex is taken only for the first block.
    if (!workers_) {
        std::lock_guard lock(deviceMutex_);
        if (!workers_) rebuildPool(std::max(frames, 32u), 0);
    }
    platform::AudioBufferList buffers;
    buffers.count = 2;
    buffers.data[0] = left;
    buffers.data[1] = right;
    const realtime::RenderTimeStamp time{1, sampleTime, realtime::monotonicNanoseconds()};
    return render(time, frames, buffers);
}

void OutputEngine::endOffline() {
    RenderState& s = renderState();
    s.wasPlaying = false;
    s.offline = false;
    timeline_.setMayWait(false);
    s.stopFadeDone = RenderState::kStopFadeFrames;  // the export's stop fade is not live sound
    s.ramp.reset(false);  // live output fades in afterwards
}

} // namespace quorl::engine
