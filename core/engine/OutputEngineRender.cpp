// One block of the output engine: the render pipeline that the device callback and the
// offline export both run.

#include <algorithm>
#include <cmath>

#include "core/audio/AudioRuntime.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/Metronome.h"
#include "core/audio/PlanHandoff.h"
#include "core/engine/DelayLinePool.h"
#include "core/engine/MixRows.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/RenderState.h"
#include "core/engine/RenderThreadChoice.h"
#include "core/engine/RenderWorkers.h"
#include "core/engine/PreviewSlotsAndTargets.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/media/TakeWriter.h"
#include "core/realtime/DenormalFlush.h"
#include "core/realtime/RealtimeThread.h"
#include "core/realtime/RenderWake.h"
#include "core/timeline/Renderer.h"
#include "core/transport/BlockState.h"
#include "core/transport/DeviceTiming.h"
#include "core/transport/TransportRuntime.h"

namespace quorl::engine {

namespace {
constexpr double kRate = 48000.0;
constexpr std::uint32_t kStartFade = 128;
constexpr std::uint32_t kStopFade = 64;
} // namespace

int OutputEngine::renderCallback(void* context, const realtime::RenderTimeStamp& time, std::uint32_t frames,
                                 const platform::AudioBufferList& buffers) noexcept {
    return static_cast<OutputEngine*>(context)->render(time, frames, buffers);
}

int OutputEngine::render(const realtime::RenderTimeStamp& time, std::uint32_t n, const platform::AudioBufferList& buffers) noexcept {
    // Checked before anything is taken from a queue: a block that cannot be rendered must
    // leave graphs, batches, commands and plans waiting for the next one.
    if (buffers.count < 2 || buffers.data[0] == nullptr || buffers.data[1] == nullptr || n == 0 ||
        n > kMaxFrames) {
        status_.store(kInvalidBlock, std::memory_order_relaxed);
        return kInvalidBlock;
    }
    // Nothing has started, exported or handed over a plan yet, so no buffers exist and there
    // is nothing to play: the block is silence.
    if (!state_) {
        std::fill_n(buffers.data[0], n, 0.0f);
        std::fill_n(buffers.data[1], n, 0.0f);
        return 0;
    }
    realtime::DenormalFlush flush;
    const std::uint64_t startNs = realtime::monotonicNanoseconds();
    RenderState& s = *state_;
    s.blockStartTicks = realtime::cycleCounter();
    float* outLeft = buffers.data[0];
    float* outRight = buffers.data[1];

    chainsRunThisBlock_.store(0, std::memory_order_relaxed);
    const std::uint32_t wakeEpoch = realtime::RenderWake::epoch();
    takeRenderPlan();
    const audio::RenderPlan* plan = s.plan;
    const transport::BlockState block =
        transport_.beginBlock(transport::DeviceTiming{kRate, n, time.sampleTimeValid, time.sampleTime});
    takeLayouts();
    if (bank_ != nullptr) {
        const instrument::MidiPlaybackPlan* midi = plan != nullptr ? plan->midi.get() : nullptr;
        const instrument::SamplerPatchSet* samplers = plan != nullptr ? plan->samplers.get() : nullptr;
        const instrument::InstrumentPlugins* instruments = plan != nullptr ? plan->instruments.get() : nullptr;
        // A render plan never changes once handed over: while the block keeps the last one,
        // its slots are what the bank already took.
        if (s.planIsNew) {
            bank_->beginBlock(midi, samplers, instruments);
        } else {
            bank_->beginBlockAsBefore(midi, samplers, instruments);
        }
    }
    updatePluginTransport(block, n);
    const std::span<const timeline::TrackOutput> outputs(s.outputs.data(), s.layout.count);
    const timeline::PlaybackPlan* clips = plan != nullptr ? plan->timeline.get() : nullptr;
    timeline_.beginBlock(clips != s.installedTimeline ? clips : nullptr, outputs);
    s.installedTimeline = clips;
    s.stepCount = 0;
    if (block.playing != 0) {
        timelinePlaying(block, n);
    } else {
        timelineStopped(block, n);
    }

    // Automation from the block start to where its timeline ended, before any chain runs.
    applyAutomation(block.playing != 0, block.position, block.playing != 0 ? s.expectedPosition : block.position, n);

    // Insert chains and routed takes: a new plan is taken at the block start only.
    beginChains(plan != nullptr ? plan->inserts.get() : nullptr);
    s.routedTakes = routedTakes_->take();
    s.recording = block.playing != 0 && s.routedTakes != nullptr && !s.routedTakes->entries.empty() &&
                  block.countInFrames < n;
    s.recordingOffset = block.playing != 0 ? std::min(block.countInFrames, n) : n;

    // A new plan's fader changes go before the previews, as a commit always preceded them.
    std::uint32_t planned = 0;
    const audio::AudioGraphSnapshot* graph = nullptr;
    if (plan != nullptr) {
        if (plan->graph.get() != s.installedGraph) graph = plan->graph.get();
        s.installedGraph = plan->graph.get();
        if (s.planIsNew) s.batches[planned++] = plan->mixer;
    }
    const auto drained = bridge_.drain(
        std::span<realtime::RuntimeCommitBatch>(s.batches.data() + planned, kBatchesPerBlock - planned));
    audio::AudioRuntime::BlockResult result = runtime_.beginBlock(
        graph, std::span<const realtime::RuntimeCommitBatch>(s.batches.data(), planned + drained.count), n);
    delays_->advanceBlock();
    delays_->setJustStarted(s.justStarted);

    // Every track's timeline, fader and delay in one fork and join; then the sum.
    s.slotTicks.fill(0);
    if (s.planCopied || !s.taps.empty()) {
        // Instruments and insert chains in render order, mixed into buses and the master.
        renderRouted(block, outLeft, outRight, n);
    } else {
        renderSlots(n, outLeft, outRight);
        // Without chains nothing is routed into a track: its routed takes record silence,
        // so that their files still span the pass.
        if (s.recording) {
            const std::uint32_t off = s.recordingOffset;
            for (const RoutedTakeSet::Entry& entry : s.routedTakes->entries) {
                bool known = false;
                for (std::uint32_t i = 0; i < s.layout.count; ++i) known = known || s.layout.keys[i] == entry.key;
                if (known && entry.writer != nullptr && off < n)
                    entry.writer->push(s.zeros.data() + off, s.zeros.data() + off, n - off);
            }
        }
    }
    runtime_.endBlock(outLeft, outRight, n, result);
    // Taps after the fader also follow the master fader (never the click or master chain).
    if (!s.taps.empty()) {
        const auto& master = runtime_.masterGainPerFrame();
        for (const StemTap& tap : s.taps) {
            if (tap.preFader != 0 || tap.left == nullptr || tap.right == nullptr) continue;
            for (std::uint32_t k = 0; k < n; ++k) {
                tap.left[k] *= master[k];
                tap.right[k] *= master[k];
            }
        }
    }

    // The click goes after the master fader and the meters, delayed by the total latency so it
    // stays in time with the compensated mix.
    std::fill_n(s.clickLeft.data(), n, 0.0f);
    std::fill_n(s.clickRight.data(), n, 0.0f);
    metronome_.render(s.clickLeft.data(), s.clickRight.data(), n, kRate);
    s.clickDelay.process(s.clickLeft.data(), s.clickRight.data(), n, s.totalLatency);
    for (std::uint32_t k = 0; k < n; ++k) {
        outLeft[k] += s.clickLeft[k];
        outRight[k] += s.clickRight[k];
    }
    publishedLatency_.store(s.totalLatency, std::memory_order_relaxed);
    // The library's audition is heard beside the song, never exported with it.
    if (!s.offline) audition_.mix(outLeft, outRight, n);

    const bool switching = switching_.load(std::memory_order_acquire);
    s.ramp.setAudible(!switching);
    s.ramp.apply(outLeft, outRight, n);
    if (switching && s.ramp.gain() == 0.0f) acknowledged_.store(true, std::memory_order_release);

    if (!s.offline) {
        measureLoad(n, startNs);
        // Silence that goes on until something is handed over need not be rendered: the device
        // may sleep until a producer pokes the render wake.
        const Stillness still = blockStillness(block.playing != 0, outLeft, outRight, n);
        s.quietFrames = still.quiet ? s.quietFrames + n : 0;
        s.silentFrames = still.silent ? s.silentFrames + n : 0;
        const bool rests = s.quietFrames >= kRestAfterFrames;
        quietAt_.store(rests ? std::uint64_t{wakeEpoch} + 1 : 0, std::memory_order_release);
        silentAt_.store(s.silentFrames >= kRestAfterFrames ? std::uint64_t{wakeEpoch} + 1 : 0,
                        std::memory_order_release);
        if (rests && device_) device_->mayRest();
    }
    return 0;
}

bool OutputEngine::outputQuiet() const noexcept {
    if (!running()) return true;
    const std::uint64_t now = std::uint64_t{realtime::RenderWake::epoch()} + 1;
    return quietAt_.load(std::memory_order_acquire) == now || silentAt_.load(std::memory_order_acquire) == now;
}

OutputEngine::Stillness OutputEngine::blockStillness(bool playing, const float* left, const float* right,
                                                     std::uint32_t n) const noexcept {
    const RenderState& s = *state_;
    if (playing || s.wasPlaying || s.stopFadeDone < kStopFade || !s.taps.empty() || s.recording) return {};
    if (switching_.load(std::memory_order_relaxed) || audition_.sounding()) return {};
    // A chain that ran may sound later from what it holds; only chains at rest are still.
    bool quiet = chainsRunThisBlock_.load(std::memory_order_relaxed) == 0;
    if (bank_ != nullptr)
        for (std::uint32_t j = 0; j < instrument::InstrumentBank::kSlots; ++j) {
            if (!bank_->slotStill(j)) return {};
            quiet = quiet && bank_->slotQuiet(j);
        }
    for (std::uint32_t k = 0; k < n; ++k)
        if (left[k] != 0.0f || right[k] != 0.0f) return {};
    return {quiet, runtime_.metersSilent()};
}

void OutputEngine::takeRenderPlan() noexcept {
    RenderState& s = *state_;
    bool gridTaken = false;
    const audio::RenderPlan* plan =
        renderPlans_->take([&](const audio::RenderPlan*, const audio::RenderPlan* next) noexcept {
            // The grid played so far belongs to the plan going out, readable only until it retires.
            metronome_.beginBlock(transport_, next->clickGrid.get());
            gridTaken = true;
        });
    if (!gridTaken) metronome_.beginBlock(transport_, plan != nullptr ? plan->clickGrid.get() : nullptr);
    s.planIsNew = plan != s.plan;
    s.plan = plan;
    renderedPlan_.store(plan != nullptr ? plan->revision : 0, std::memory_order_release);
}

void OutputEngine::takeLayouts() noexcept {
    RenderState& s = *state_;
    bool taken = false;
    if (s.plan != nullptr && s.plan->layout.get() != s.installedLayout) {
        s.installedLayout = s.plan->layout.get();
        if (s.plan->layout) {
            s.layout = *s.plan->layout;
            taken = true;
        }
    }
    if (taken) {
        s.silence.fill(0);
        ++s.layoutStamp;
    }
    s.layout.count = std::min(s.layout.count, kMaxSlots);
    // Stored only where they change: the render threads read these at every block, and a
    // store here would take the lines from their caches for them to fetch back.
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        const std::uint32_t key = s.layout.keys[i];
        float* left = s.trackLeft[i].data();
        float* right = s.trackRight[i].data();
        timeline::TrackOutput& output = s.outputs[i];
        if (output.trackKey != key || output.left != left || output.right != right) output = {key, left, right};
        instrument::InstrumentOutput& instrument = s.instrumentOutputs[i];
        if (instrument.trackKey != key || instrument.left != left || instrument.right != right)
            instrument = {key, left, right};
    }
}

void OutputEngine::updatePluginTransport(const transport::BlockState& state, std::uint32_t n) noexcept {
    instrument::PluginTransport& t = pluginTransport_;
    t.playing = state.playing != 0 && state.countInFrames < n ? 1 : 0;
    t.samplePosition = state.position;
    t.sampleRate = kRate;
    const audio::ClickGrid* grid = metronome_.activeGrid();
    if (grid == nullptr || grid->segments.empty()) return;  // the other fields keep their values
    const double frame = static_cast<double>(state.position);
    const audio::ClickGrid::Segment& seg = audio::segmentAtFrame(*grid, frame);
    if (!std::isfinite(seg.framesPerBeat) || seg.framesPerBeat <= 0.0) return;
    const double unit = grid->beatUnit < 2 ? 1.0 : static_cast<double>(grid->beatUnit);
    const double beatsPerBar = grid->beatsPerBar < 2 ? 1.0 : static_cast<double>(grid->beatsPerBar);
    const double q = 4.0 / unit;  // quarter notes per beat
    const double beat = seg.beat + (frame - seg.startFrame) / seg.framesPerBeat;
    t.numerator = grid->beatsPerBar;
    t.denominator = grid->beatUnit;
    t.tempo = 60.0 * kRate / (seg.framesPerBeat / q);
    t.position = q * beat;
    t.barStart = q * std::floor(beat / beatsPerBar) * beatsPerBar;
    t.looping = state.loopStart < state.loopEnd ? 1 : 0;
    if (t.looping != 0) {
        t.loopStart = audio::quarterAt(*grid, static_cast<double>(state.loopStart));
        t.loopEnd = audio::quarterAt(*grid, static_cast<double>(state.loopEnd));
    } else {
        t.loopStart = 0.0;
        t.loopEnd = 0.0;
    }
}

void OutputEngine::renderTimeline(std::uint64_t position, std::uint32_t frames, std::uint32_t offset) noexcept {
    RenderState& s = *state_;
    if (s.stepCount >= RenderState::kMaxSteps) return;
    RenderState::TimelineStep& step = s.steps[s.stepCount++];
    step = {RenderState::TimelineStep::Kind::Render, offset, frames, position, 0, 0, timeline_.pass(frames, position)};
}

void OutputEngine::fadeInSources(std::uint32_t offset, std::uint32_t frames) noexcept {
    RenderState& s = *state_;
    const std::uint32_t m = std::min(frames, kStartFade - std::min(s.startFadeDone, kStartFade));
    if (m > 0 && s.stepCount < RenderState::kMaxSteps) {
        s.steps[s.stepCount++] = {RenderState::TimelineStep::Kind::FadeIn, offset, m, 0, s.startFadeDone, 0, {}};
    }
    s.startFadeDone += m;
}

void OutputEngine::crossfadeFrom(std::uint64_t oldPosition, std::uint32_t offset, std::uint32_t frames) noexcept {
    RenderState& s = *state_;
    const std::uint32_t m = std::min(frames, kStartFade - std::min(s.crossfadeDone, kStartFade));
    if (m > 0 && s.stepCount < RenderState::kMaxSteps) {
        s.steps[s.stepCount++] = {RenderState::TimelineStep::Kind::Crossfade, offset, m, oldPosition, s.crossfadeDone, 0,
                                  {}};
    }
    s.crossfadeDone += m;
    s.crossfadeOld = oldPosition + m;
}

void OutputEngine::timelinePlaying(const transport::BlockState& state, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    const std::uint32_t c = std::min(state.countInFrames, n);
    bool jump = false;
    if (s.wasPlaying) {
        jump = state.position != s.expectedPosition;
    } else {
        s.fadeInPending = true;
    }
    s.justStarted = !s.wasPlaying;
    if (c > 0) {
        s.steps[s.stepCount++] = {RenderState::TimelineStep::Kind::Silence, 0, c, 0, 0, 0, {}};
        metronome_.scheduleCountIn(state.countInElapsed, c, state.position);
    }
    std::uint64_t end = state.position;
    if (c < n) {
        const std::uint32_t u = n - c;
        const std::uint32_t first = state.wrapped != 0 ? std::min(state.timelineFrames, u) : u;
        // Notes are cut where the timeline part starts after a count-in, a start or a jump.
        if (bank_ != nullptr && (c > 0 || s.justStarted || jump)) bank_->allNotesOff(c);
        renderTimeline(state.position, first, c);
        if (s.fadeInPending) {
            s.startFadeDone = 0;
            s.crossfadeDone = kStartFade;
            fadeInSources(c, first);
        } else {
            // Whatever the previous block's end cut short goes on here. A start fade that is
            // still rising applies to the crossfaded sound as a whole, the old position's
            // part included, so a jump early in playback does not step up to full level.
            if (jump) {
                s.crossfadeDone = 0;
                crossfadeFrom(s.expectedPosition, c, first);
            } else if (s.crossfadeDone < kStartFade) {
                crossfadeFrom(s.crossfadeOld, c, first);
            }
            fadeInSources(c, first);
        }
        s.fadeInPending = false;
        metronome_.schedule(state.position, first, c);
        if (bank_ != nullptr) bank_->schedule(state.position, first, c);
        if (state.wrapped == 0 || first == u) {
            // A wrap exactly at the block end cuts the notes on the block's last frame.
            if (state.wrapped != 0 && bank_ != nullptr) bank_->allNotesOff(n - 1);
            end = state.position + first;
        } else {
            const std::uint32_t after = c + first;
            const std::uint32_t rest = u - first;
            renderTimeline(state.wrapPosition, rest, after);
            s.crossfadeDone = 0;
            crossfadeFrom(state.position + first, after, rest);  // from the sound past the loop end
            fadeInSources(after, rest);  // a start fade the wrap interrupted
            metronome_.schedule(state.wrapPosition, rest, after);
            if (bank_ != nullptr) {
                bank_->allNotesOff(after);
                bank_->schedule(state.wrapPosition, rest, after);
            }
            end = state.wrapPosition + rest;
        }
    }
    s.expectedPosition = end;
    s.wasPlaying = true;
    s.stopFadeDone = kStopFade;
}

void OutputEngine::timelineStopped(const transport::BlockState& /*state*/, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    s.justStarted = false;
    if (s.wasPlaying) {
        // A timeline that never sounded (every block so far was count-in) has nothing to fade.
        s.stopFadeDone = s.fadeInPending ? kStopFade : 0;
        s.stopFadeFrom = s.expectedPosition;
        s.stopStartFade = std::min(s.startFadeDone, kStartFade);
        if (bank_ != nullptr) bank_->allNotesOff(0);
    }
    s.startFadeDone = kStartFade;
    s.crossfadeDone = kStartFade;
    if (s.stopFadeDone < kStopFade) {
        // The first stopped block plays on where playback stopped and fades to silence; a
        // block shorter than the fade leaves the rest of it to the next stopped blocks.
        renderTimeline(s.stopFadeFrom, n, 0);
        const std::uint32_t done = s.stopFadeDone;
        s.steps[s.stepCount++] = {RenderState::TimelineStep::Kind::StopFade, 0, n, 0, done, s.stopStartFade, {}};
        s.stopFadeDone = std::min(kStopFade, done + n);
        s.stopFadeFrom += n;
    } else {
        // The plan crossfade advances all the same; the tracks are silent.
        timeline_.pass(n);
        s.steps[s.stepCount++] = {RenderState::TimelineStep::Kind::Silence, 0, n, 0, 0, 0, {}};
    }
    s.wasPlaying = false;
}

bool OutputEngine::mixFlatSlot(std::uint32_t i, std::uint32_t worker, float* sumLeft, float* sumRight) noexcept {
    RenderState& s = *state_;
    const int index = s.runtimeIndex[i];
    if ((sumLeft == nullptr && !s.slotRows) || s.slotLines[i] != nullptr || index < 0 || s.stepCount != 1)
        return false;
    const RenderState::TimelineStep& step = s.steps[0];
    if (step.kind != RenderState::TimelineStep::Kind::Render || step.offset != 0 || step.frames != s.jobFrames)
        return false;
    if (s.instrumentSlot[i] < kMaxSlots || (s.timelineOnly && !s.mixInJobs)) return false;
    timeline::Renderer::FlatSpan span;
    // The next block's samples are asked of memory by the pass that reads this block's, into
    // a sum or a row alike: a burst of them at the track's start left each thread's tracks
    // waiting on memory.
    if (!timeline_.flatSpan(step.pass, i, step.position, step.frames, span)) return false;
    const std::uint32_t fetchEnd = step.frames + span.ahead;
    const int record = s.timelineOnly ? s.firstLevelRecord[i] : -1;
    // A source whose every sample is known finite and within a bound, at a gain that keeps
    // the bound finite, gives only finite products (a product's rounding never passes the
    // bound's): nothing to seek in the block, and nothing a chain would silence.
    const bool finite = std::isfinite(std::fabs(span.gain) * span.sampleBound);
    // Into a sum the track is added; while slot jobs render a mix's tracks, it is written
    // into its row, which is added into the mix after the join.
    using Accumulate = audio::AudioRuntime::Accumulate;
    const bool adding = sumLeft != nullptr;
    const Accumulate accumulate = adding ? Accumulate::Add : Accumulate::Replace;
    float* outLeft = adding ? sumLeft : s.trackLeft[i].data();
    float* outRight = adding ? sumRight : s.trackRight[i].data();
    const std::uint32_t n = step.frames;
    std::uint32_t replaced = 0;
    if (record >= 0) {
        // A track whose chain holds nothing that changes its sound (a project gives every
        // track a node and an instrument slot) plays straight into the mix all the same, but
        // a block the chain would silence whole for a sample that is not a number goes the
        // long way. Unless the source is bound, a mix added into is kept (it is in this
        // core's cache) and put back for it; a row is written whole again by the long way.
        if (!s.chainsPassThrough && !recordPassesThrough(static_cast<std::uint32_t>(record))) return false;
        if (finite) {
            runtime_.addScaledTrack(static_cast<std::uint32_t>(index), span.left, span.right, span.gain, outLeft,
                                    outRight, n, nullptr, audio::AudioRuntime::Samples::Finite, accumulate,
                                    fetchEnd);
        } else {
            // The sum is kept in the track's own row, which the long way writes whole again:
            // parts that add into their sums at once each keep theirs apart.
            if (adding) {
                std::copy_n(outLeft, n, s.trackLeft[i].data());
                std::copy_n(outRight, n, s.trackRight[i].data());
            }
            if (!runtime_.addFiniteScaledTrack(static_cast<std::uint32_t>(index), span.left, span.right, span.gain,
                                               outLeft, outRight, n, accumulate, fetchEnd)) {
                if (adding) {
                    std::copy_n(s.trackLeft[i].data(), n, outLeft);
                    std::copy_n(s.trackRight[i].data(), n, outRight);
                }
                return false;
            }
        }
        // A bank in which nothing can play would do nothing for the slot.
        if (s.instrumentMap[i] >= 0 && !s.chainsPassThrough)
            bank_->renderSlot(static_cast<std::uint32_t>(s.instrumentMap[i]), worker);
        if (s.silence[i] != 0) s.silence[i] = 0;  // as a chain that runs leaves it
    } else {
        runtime_.addScaledTrack(static_cast<std::uint32_t>(index), span.left, span.right, span.gain, outLeft, outRight,
                                n, &replaced,
                                finite ? audio::AudioRuntime::Samples::Finite : audio::AudioRuntime::Samples::Unchecked,
                                accumulate, fetchEnd);
    }
    s.slotNonFinite[i] = replaced;
    return true;
}

bool OutputEngine::renderSlot(std::uint32_t i, std::uint32_t worker, float* sumLeft, float* sumRight) noexcept {
    if (mixFlatSlot(i, worker, sumLeft, sumRight)) return sumLeft != nullptr;
    RenderState& s = *state_;
    using Kind = RenderState::TimelineStep::Kind;
    const std::uint32_t n = s.jobFrames;
    float* trackLeft = s.trackLeft[i].data();
    float* trackRight = s.trackRight[i].data();
    for (std::uint32_t st = 0; st < s.stepCount; ++st) {
        const RenderState::TimelineStep& step = s.steps[st];
        float* l = trackLeft + step.offset;
        float* r = trackRight + step.offset;
        const std::uint32_t m = step.frames;
        switch (step.kind) {
        case Kind::Silence:
            std::fill_n(l, m, 0.0f);
            std::fill_n(r, m, 0.0f);
            break;
        case Kind::Render: timeline_.renderSlot(step.pass, i, step.position, m, l, r); break;
        case Kind::FadeIn:
            for (std::uint32_t k = 0; k < m; ++k) {
                const float x = static_cast<float>(step.done + k + 1) / static_cast<float>(kStartFade);
                l[k] *= x;
                r[k] *= x;
            }
            break;
        case Kind::Crossfade: {
            float* oldLeft = s.continuationLeft[i].data();
            float* oldRight = s.continuationRight[i].data();
            timeline_.continueSlot(i, step.position, m, oldLeft, oldRight);
            for (std::uint32_t k = 0; k < m; ++k) {
                const float x = static_cast<float>(step.done + k + 1) / static_cast<float>(kStartFade);
                l[k] = l[k] * x + oldLeft[k] * (1.0f - x);
                r[k] = r[k] * x + oldRight[k] * (1.0f - x);
            }
            break;
        }
        case Kind::StopFade:
            for (std::uint32_t k = 0; k < m; ++k) {
                const std::uint32_t f = step.done + k;
                float g = f < kStopFade ? 1.0f - static_cast<float>(f) / static_cast<float>(kStopFade) : 0.0f;
                // A start fade cut short by the stop goes on rising under the fade-out.
                const std::uint32_t rise = step.startFade + f;
                if (rise < kStartFade) g *= static_cast<float>(rise + 1) / static_cast<float>(kStartFade);
                l[k] *= g;
                r[k] *= g;
            }
            break;
        }
    }
    if (s.timelineOnly) {
        s.slotNonFinite[i] = 0;
        // A chain that waits for no other track's mix runs here, while the timeline it plays
        // is still in this core's cache; the rest, the faders and delays come after, in
        // render order.
        if (s.firstLevelRecord[i] >= 0) runChainRecord(static_cast<std::uint32_t>(s.firstLevelRecord[i]), worker);
        if (!s.mixInJobs) return false;
    }
    // Until the insert chains run, the track's instrument plays straight into its buffer,
    // after the timeline (which overwrites) and before the fader.
    const bool instrument = s.instrumentSlot[i] < kMaxSlots;
    if (instrument) bank_->renderSlot(s.instrumentSlot[i], worker);
    // The fader also turns samples that are not numbers into silence, and counts them; a
    // chain just run has already silenced a block that held any, so they are not sought again.
    using Runtime = audio::AudioRuntime;
    const Runtime::Samples samples = s.timelineOnly && s.firstLevelRecord[i] >= 0 && !instrument
                                         ? Runtime::Samples::Finite
                                         : Runtime::Samples::Unchecked;
    std::uint32_t replaced = 0;
    const int index = s.runtimeIndex[i];
    if (sumLeft != nullptr && s.slotLines[i] == nullptr && index >= 0) {
        runtime_.renderTrack(static_cast<std::uint32_t>(index), trackLeft, trackRight, sumLeft, sumRight,
                             Runtime::Accumulate::Add, n, &replaced, samples);
        s.slotNonFinite[i] = replaced;
        return true;
    }
    runtime_.applyFaderAt(index, trackLeft, trackRight, n, &replaced, samples);
    s.slotNonFinite[i] = replaced;
    if (DelayLine* line = s.slotLines[i]) {
        const std::uint32_t delay =
            s.mixInJobs ? std::min(s.routings[s.currentChains].nodes[s.records[i].node].outputDelay, kMaxLatency)
                        : s.totalLatency;
        line->process(trackLeft, trackRight, n, delay);
    }
    return false;
}

bool OutputEngine::timedSlot(std::uint32_t i, std::uint32_t thread, float* sumLeft, float* sumRight) noexcept {
    RenderState& s = *state_;
    // One clock reading per job: a thread's next job starts where its last one ended.
    const std::uint32_t t = std::min(thread, kMaxRenderThreads - 1);
    if (!s.timeSlots) return renderSlot(i, t, sumLeft, sumRight);
    const std::uint64_t start = s.threadTicks[t].clock != 0 ? s.threadTicks[t].clock : realtime::cycleCounter();
    const bool summed = renderSlot(i, t, sumLeft, sumRight);
    const std::uint64_t end = realtime::cycleCounter();
    s.threadTicks[t].clock = end;
    s.slotTicks[i] = end - start;
    return summed;
}

void OutputEngine::sumSlot(std::uint32_t i, std::uint32_t thread, float* sumLeft, float* sumRight) noexcept {
    if (timedSlot(i, thread, sumLeft, sumRight)) return;
    RenderState& s = *state_;
    const std::uint64_t mixStart = s.timeSlots ? realtime::cycleCounter() : 0;
    detail::addInto(sumLeft, s.trackLeft[i].data(), s.jobFrames);
    detail::addInto(sumRight, s.trackRight[i].data(), s.jobFrames);
    if (s.timeSlots) s.threadTicks[std::min(thread, kMaxRenderThreads - 1)].mix += realtime::cycleCounter() - mixStart;
}

void OutputEngine::slotJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept {
    static_cast<OutputEngine*>(context)->timedSlot(job, thread, nullptr, nullptr);
}

void OutputEngine::sumGroup(std::uint32_t g, std::uint32_t end, std::uint32_t thread, bool rendered) noexcept {
    RenderState& s = *state_;
    constexpr std::uint32_t kGroup = RenderBuffers::kGroupTracks;
    float* left = s.buffers->groupLeft(g);
    float* right = s.buffers->groupRight(g);
    std::fill_n(left, s.jobFrames, 0.0f);
    std::fill_n(right, s.jobFrames, 0.0f);
    for (std::uint32_t i = g * kGroup; i < std::min(end, (g + 1) * kGroup); ++i) {
        if (!rendered) {
            sumSlot(i, thread, left, right);
            continue;
        }
        detail::addInto(left, s.trackLeft[i].data(), s.jobFrames);
        detail::addInto(right, s.trackRight[i].data(), s.jobFrames);
    }
}

void OutputEngine::slotPart(void* context, std::uint32_t part, std::uint32_t thread) noexcept {
    auto* self = static_cast<OutputEngine*>(context);
    RenderState& s = *self->state_;
    const std::uint32_t t = std::min(thread, kMaxRenderThreads - 1);
    s.threadTicks[t].clock = 0;  // a part taken later starts its own clock
    const std::uint32_t first = s.partFirst[part];
    const std::uint32_t end = s.partFirst[part + 1];
    if (s.partsSum) {
        // The part's groups are summed here, where their tracks are rendered: no row of them
        // is stored to be read again, and no part waits for another.
        constexpr std::uint32_t kGroup = RenderBuffers::kGroupTracks;
        for (std::uint32_t g = first / kGroup; g * kGroup < end; ++g) self->sumGroup(g, end, t, false);
    } else {
        for (std::uint32_t i = first; i < end; ++i) self->timedSlot(i, t, nullptr, nullptr);
    }
    // Only a hint for the waiting audio thread: the run's join publishes the part's writes.
    s.partDone[part].run.store(s.partRun, std::memory_order_relaxed);
}

void OutputEngine::askRenderedParts(void* context) noexcept {
    auto* self = static_cast<OutputEngine*>(context);
    RenderState& s = *self->state_;
    // What the block reads after the join of the tracks another core has rendered (their
    // meters, spans and counts, and their groups' sums) is asked for while this thread waits,
    // so it is fetched meanwhile rather than one line after another after the join.
    constexpr std::uint32_t kGroup = RenderBuffers::kGroupTracks;
    for (; s.partsAsked < s.partCount; ++s.partsAsked) {
        if (s.partDone[s.partsAsked].run.load(std::memory_order_relaxed) != s.partRun) return;
        const std::uint32_t first = s.partFirst[s.partsAsked];
        const std::uint32_t end = s.partFirst[s.partsAsked + 1];
        for (std::uint32_t i = first; i < end; ++i) {
            if (s.runtimeIndex[i] >= 0) self->runtime_.prefetchMeters(static_cast<std::uint32_t>(s.runtimeIndex[i]));
            __builtin_prefetch(&s.slotTicks[i], 0, 3);
            __builtin_prefetch(&s.slotNonFinite[i], 0, 3);
        }
        if (!s.partsSum) continue;
        for (std::uint32_t g = std::max(first / kGroup, 1u); g * kGroup < end; ++g) {
            const float* left = s.buffers->groupLeft(g);
            const float* right = s.buffers->groupRight(g);
            for (std::uint32_t k = 0; k < s.jobFrames; k += 16) {
                __builtin_prefetch(left + k, 0, 3);
                __builtin_prefetch(right + k, 0, 3);
            }
        }
    }
}

void OutputEngine::addGroups(std::uint32_t groups, std::uint32_t n, float* mixLeft, float* mixRight) noexcept {
    RenderBuffers& b = *state_->buffers;
    std::copy_n(b.groupLeft(0), n, mixLeft);
    std::copy_n(b.groupRight(0), n, mixRight);
    if (groups < 2) return;
    std::array<const float*, RenderBuffers::kMaxGroups> left{};
    std::array<const float*, RenderBuffers::kMaxGroups> right{};
    for (std::uint32_t g = 1; g < groups; ++g) {
        left[g - 1] = b.groupLeft(g);
        right[g - 1] = b.groupRight(g);
    }
    detail::addRowsInto(mixLeft, left.data(), groups - 1, 0, n);
    detail::addRowsInto(mixRight, right.data(), groups - 1, 0, n);
}

void OutputEngine::renderSlots(std::uint32_t n, float* mixLeft, float* mixRight) noexcept {
    RenderState& s = *state_;
    s.jobFrames = n;
    const std::uint32_t count = s.layout.count;
    // A slot keeps its index while its key and the runtime's graph stay: no search per block.
    const bool sameGraph = s.runtimeGraph == runtime_.graphsInstalled();
    s.runtimeGraph = runtime_.graphsInstalled();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t key = s.layout.keys[i];
        if (!sameGraph || s.runtimeKey[i] != key) {
            s.runtimeIndex[i] = runtime_.indexOf(key);  // a key the runtime does not know is silenced
            s.runtimeKey[i] = key;
        }
        // A track without compensation goes past the pool: its line is kept only while it
        // still delays or crossfades down to no delay.
        // Mixed in the jobs, a track's line is the one its level would take: of its node's delay.
        // Stored only where it changes, as everything the render threads read at every block.
        // Where no node delays and the pool holds no line, no track has one: the nodes are
        // not read for it.
        DelayLine* line = nullptr;
        if (s.mixInJobs) {
            if (!s.firstLevelKept.noOutputDelay || !delays_->holdsNone()) {
                const InsertPlan::Node& node = s.routings[s.currentChains].nodes[s.records[i].node];
                line = delays_->waitingLineFor(key, std::min(node.outputDelay, kMaxLatency));
            }
        } else if (!s.timelineOnly) {
            line = delays_->waitingLineFor(key, s.totalLatency);
        }
        if (s.slotLines[i] != line) s.slotLines[i] = line;
    }
    for (RenderState::ThreadTicks& ticks : s.threadTicks) ticks = {};
    const std::uint32_t instruments =
        bank_ != nullptr && !s.timelineOnly
            ? bank_->prepareRender(std::span<const instrument::InstrumentOutput>(s.instrumentOutputs.data(), count), n)
            : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = instruments > 0 ? bank_->slotOf(s.layout.keys[i]) : kMaxSlots;
        if (s.instrumentSlot[i] != slot) s.instrumentSlot[i] = slot;
    }

    // The render threads take part only when that has been measured to be faster for this
    // work; the way not chosen is tried again rarely, or when the work changes.
    const bool canShare = workers_ && workers_->threadCount() > 0 && count > 1;
    if (workers_) workers_->setDeadline(!s.offline);  // for the chains' runs of the block too
    // Offline blocks follow each other at once; device blocks leave the threads time to sleep.
    const auto pace = s.offline ? RenderThreadChoice::Pace::BackToBack : RenderThreadChoice::Pace::Device;
    const bool share = canShare && s.threadChoice.choose(n, count, pace) == RenderThreadChoice::Way::Shared;
    s.timeSlots = share || !s.offline;
    // Both ways are measured in the same unit, so cycles compare as well as nanoseconds.
    const std::uint64_t start = realtime::cycleCounter();
    const bool mix = mixLeft != nullptr && mixRight != nullptr;
    std::uint64_t mixTicks = 0;
    constexpr std::uint32_t kGroup = RenderBuffers::kGroupTracks;
    const std::uint32_t groups = RenderBuffers::groupsOf(count);
    const auto after = s.threadChoice.restAfter() ? RenderWorkers::AfterRun::Sleep : RenderWorkers::AfterRun::Spin;
    if (share && (s.chainsWithTimelines || (mix && groups < 2))) {
        // Chains cost what their effects cost, one track many times another: the tracks are
        // taken one at a time, so no thread is left with a run of heavy ones while the others
        // wait. The levels mix in render order afterwards; tracks mixed in their jobs (see
        // renderRouted) are added here, by their groups. A mix of one group goes this way
        // too: its sums are made in track order, which only one thread can follow.
        s.slotRows = mix && !s.chainsWithTimelines;
        workers_->run(count, &OutputEngine::slotJob, this, after);
        s.slotRows = false;
        if (mix) {
            const std::uint64_t mixStart = realtime::cycleCounter();
            for (std::uint32_t g = 0; g < groups; ++g) sumGroup(g, count, 0, true);
            addGroups(groups, n, mixLeft, mixRight);
            mixTicks = realtime::cycleCounter() - mixStart;
        }
    } else if (share) {
        // Each thread's tracks in one hand-off, the same tracks on the same thread every
        // block; into a mix, whole groups of them.
        s.partsSum = mix;
        if (mix) {
            s.partCount = std::min(workers_->threadCount() + 1, groups);
            for (std::uint32_t p = 0; p <= s.partCount; ++p)
                s.partFirst[p] = std::min(count, p * groups / s.partCount * kGroup);
        } else {
            s.partCount = std::min(workers_->threadCount() + 1, count);
            for (std::uint32_t p = 0; p <= s.partCount; ++p) s.partFirst[p] = p * count / s.partCount;
        }
        ++s.partRun;
        s.partsAsked = 0;
        workers_->runParts(s.partCount, &OutputEngine::slotPart, this, after, &OutputEngine::askRenderedParts);
        for (const RenderState::ThreadTicks& ticks : s.threadTicks) mixTicks += ticks.mix;
        if (mix) {
            const std::uint64_t mixStart = realtime::cycleCounter();
            addGroups(groups, n, mixLeft, mixRight);
            mixTicks += realtime::cycleCounter() - mixStart;
        }
    } else if (mix) {
        // Each track is added while it is still in this core's cache, in the groups the
        // parts make: a long block of many tracks would not stay there. The sums are made where
        // their page offset keeps clear of the sources' (see RenderBuffers).
        for (std::uint32_t g = 0; g < groups; ++g) sumGroup(g, count, 0, false);
        addGroups(groups, n, mixLeft, mixRight);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) timedSlot(i, 0, nullptr, nullptr);
    }
    if (canShare) {
        // The mix is part of both ways' cost, so they still compare like with like.
        const std::uint64_t span = realtime::cycleCounter() - start;
        std::uint64_t work = span;
        if (share) {
            work = mixTicks;
            for (std::uint32_t i = 0; i < count; ++i) work += s.slotTicks[i];
        }
        s.threadChoice.record(static_cast<double>(span) / n, static_cast<double>(work) / n);
    }
    std::uint64_t replaced = 0;
    for (std::uint32_t i = 0; i < count; ++i) replaced += s.slotNonFinite[i];
    if (replaced != 0) nonFinite_.fetch_add(replaced, std::memory_order_relaxed);
}

void OutputEngine::measureLoad(std::uint32_t n, std::uint64_t startNs) noexcept {
    RenderState& s = *state_;
    const double duration = static_cast<double>(n) / kRate;
    // The jobs counted cycles; the block's own span on both clocks gives their length.
    const std::uint64_t endTicks = realtime::cycleCounter();
    const std::uint64_t endNs = realtime::monotonicNanoseconds();
    const double nsPerTick = endTicks > s.blockStartTicks && endNs > startNs
                                 ? static_cast<double>(endNs - startNs) / static_cast<double>(endTicks - s.blockStartTicks)
                                 : 0.0;
    for (std::uint32_t i = 0; i < kMaxSlots; ++i) {
        const float load =
            static_cast<float>(static_cast<double>(s.slotTicks[i]) * nsPerTick * 1e-9 / duration);
        const std::uint32_t key = i < s.layout.count ? s.layout.keys[i] : 0;
        s.smoothedLoads[i] = key == s.loadKeys[i] ? load * 0.05f + s.smoothedLoads[i] * 0.95f : load;
        s.loadKeys[i] = key;
        loadKeys_[i].store(key, std::memory_order_relaxed);
        slotLoads_[i].store(s.smoothedLoads[i], std::memory_order_relaxed);
    }
    const float total = static_cast<float>(static_cast<double>(endNs - startNs) * 1e-9 / duration);
    s.smoothedTotal += 0.05f * (total - s.smoothedTotal);
    s.peakTotal = std::max(total, 0.995f * s.peakTotal);
    smoothedTotal_.store(s.smoothedTotal, std::memory_order_relaxed);
    peakTotal_.store(s.peakTotal, std::memory_order_relaxed);
    if (total >= 1.0f) overloads_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace quorl::engine
