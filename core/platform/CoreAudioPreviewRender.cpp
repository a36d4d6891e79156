// One block of the output engine: the render pipeline that the device callback and the
// offline export both run.

#include <algorithm>
#include <cmath>

#include "core/adapters/TransactionalRealtimeBridge.h"
#include "core/audio/AudioGraphExchange.h"
#include "core/audio/AudioRuntime.h"
#include "core/audio/ClickGrid.h"
#include "core/audio/Metronome.h"
#include "core/platform/CoreAudioPreview.h"
#include "core/platform/CoreAudioPreviewRenderState.h"
#include "core/platform/DelayLinePool.h"
#include "core/platform/DenormalFlush.h"
#include "core/platform/RealtimeThread.h"
#include "core/platform/RenderWorkers.h"
#include "core/timeline/PlanExchange.h"
#include "core/timeline/Renderer.h"
#include "core/transport/BlockState.h"
#include "core/transport/DeviceTiming.h"
#include "core/transport/TransportRuntime.h"

namespace quorl::platform {

namespace {
constexpr double kRate = 48000.0;
// Fade lengths in frames. RenderState starts its fade counters at the same 128 and 64 to mean that
// no fade is running, and its continuation buffers hold 128 frames, so these values must change
// together.
constexpr std::uint32_t kStartFade = 128;
constexpr std::uint32_t kStopFade = 64;
} // namespace

// Plain function entry for the device: context must be the CoreAudioPreview itself, and the status
// of render is passed back unchanged.
int CoreAudioPreview::renderCallback(void* context, const RenderTimeStamp& time, std::uint32_t frames,
                                     const AudioBufferList& buffers) noexcept {
    return static_cast<CoreAudioPreview*>(context)->render(time, frames, buffers);
}

// Runs one block in a fixed order: transport and layout first, then timeline sound into the track
// buffers, a clean-up pass per slot, faders and delays into the mix, the click, and last the
// switching ramp. Returns 0, or kInvalidBlock with the output buffers untouched.
int CoreAudioPreview::render(const RenderTimeStamp& time, std::uint32_t n, const AudioBufferList& buffers) noexcept {
    // Checked before anything is taken from a queue: a block that cannot be rendered must
    // leave graphs, batches, commands and plans waiting for the next one.
    if (buffers.count < 2 || buffers.data[0] == nullptr || buffers.data[1] == nullptr || n == 0 ||
        n > kMaxFrames) {
        status_.store(kInvalidBlock, std::memory_order_relaxed);
        return kInvalidBlock;
    }
    DenormalFlush flush;
    // Taken before the real work so that measureLoad counts the whole block.
    const std::uint64_t startNs = monotonicNanoseconds();
    RenderState& s = *state_;
    float* outLeft = buffers.data[0];
    float* outRight = buffers.data[1];

    metronome_.beginBlock(transport_);
    const transport::BlockState block =
        transport_.beginBlock(transport::DeviceTiming{kRate, n, time.sampleTimeValid, time.sampleTime});
    // Must come before the timeline calls, which use the layout to match slot numbers to track
    // keys.
    takeLayouts();
    updatePluginTransport(block, n);
    if (block.playing != 0) {
        timelinePlaying(block, n);
    } else {
        timelineStopped(block, n);
    }

    // measureLoad reads kMaxSlots entries but the jobs write only the slots in use; without
    // clearing, a removed slot would go on reporting its last time.
    s.slotNanoseconds.fill(0);
    renderSlots(n);

    // Takes at most kBatchesPerBlock batches and hands on only the filled ones. This precedes
    // mixSlots so that the faders work with the runtime state of this block.
    const auto drained = bridge_.drain(std::span<realtime::RuntimeCommitBatch>(s.batches.data(), kBatchesPerBlock));
    audio::AudioRuntime::BlockResult result = runtime_.beginBlock(
        graphs_, std::span<const realtime::RuntimeCommitBatch>(s.batches.data(), drained.count), n);

    // mixSlots adds to the output, so it has to start from silence.
    std::fill_n(outLeft, n, 0.0f);
    std::fill_n(outRight, n, 0.0f);
    delays_->advanceBlock();
    delays_->setJustStarted(s.justStarted);
    mixSlots(outLeft, outRight, n);
    runtime_.endBlock(outLeft, outRight, n, result);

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

    const bool switching = switching_.load(std::memory_order_acquire);
    // The ramp comes last, so it also covers the click.
    s.ramp.setAudible(!switching);
    s.ramp.apply(outLeft, outRight, n);
    // Handshake for a switch: the acknowledgement is given only once the ramp has reached zero, so
    // the waiting side does not act while sound is still fading. The release store makes this
    // block's earlier writes visible to a thread that reads the flag with acquire.
    if (switching && s.ramp.gain() == 0.0f) acknowledged_.store(true, std::memory_order_release);

    // An offline render has no device deadline, so its timing would say nothing about load.
    if (!s.offline) measureLoad(n, startNs);
    return 0;
}

void CoreAudioPreview::takeLayouts() noexcept {
    RenderState& s = *state_;
    SourceLayout next;
    while (s.layouts.pop(next)) s.layout = next;
    // The clamp keeps later loops over layout.count inside arrays of kMaxSlots entries.
    s.layout.count = std::min(s.layout.count, kMaxSlots);
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        s.outputs[i] = {s.layout.keys[i], s.trackLeft[i].data(), s.trackRight[i].data()};
    }
}

// Fills the plugin transport from the block state and the click grid, with musical positions in
// quarter notes. Without a usable grid only the first three fields are updated.
void CoreAudioPreview::updatePluginTransport(const transport::BlockState& state, std::uint32_t n) noexcept {
    instrument::PluginTransport& t = pluginTransport_;
    // A block that is count-in to its last frame does not count as playing: with n = 256, 100
    // count-in frames give 1 and 256 give 0.
    t.playing = state.playing != 0 && state.countInFrames < n ? 1 : 0;
    t.samplePosition = state.position;
    t.sampleRate = kRate;
    const audio::ClickGrid* grid = metronome_.activeGrid();
    if (grid == nullptr || grid->segments.empty()) return;  // the other fields keep their values
    const double frame = static_cast<double>(state.position);
    const audio::ClickGrid::Segment& seg = audio::segmentAtFrame(*grid, frame);
    // framesPerBeat is a divisor below, so a zero or non-finite value would spread into the tempo
    // and positions.
    if (!std::isfinite(seg.framesPerBeat) || seg.framesPerBeat <= 0.0) return;
    const double unit = grid->beatUnit < 2 ? 1.0 : static_cast<double>(grid->beatUnit);
    const double beatsPerBar = grid->beatsPerBar < 2 ? 1.0 : static_cast<double>(grid->beatsPerBar);
    // In 6/8, q is 0.5. With 12000 frames per beat the tempo is 60 * 48000 / 24000 = 120, and beat
    // 7.5 gives position 3.75 and barStart 3.
    const double q = 4.0 / unit;  // quarter notes per beat
    const double beat = seg.beat + (frame - seg.startFrame) / seg.framesPerBeat;
    t.numerator = grid->beatsPerBar;
    t.denominator = grid->beatUnit;
    t.tempo = 60.0 * kRate / (seg.framesPerBeat / q);
    t.position = q * beat;
    t.barStart = q * std::floor(beat / beatsPerBar) * beatsPerBar;
    // An empty or reversed range means no loop, and both ends are then reported as 0.
    t.looping = state.loopStart < state.loopEnd ? 1 : 0;
    if (t.looping != 0) {
        t.loopStart = audio::quarterAt(*grid, static_cast<double>(state.loopStart));
        t.loopEnd = audio::quarterAt(*grid, static_cast<double>(state.loopEnd));
    } else {
        t.loopStart = 0.0;
        t.loopEnd = 0.0;
    }
}

// Renders timeline frames from position into the track buffers, starting at offset within the
// block. The offset leaves room for a count-in or for the part before a loop wrap; offset + frames
// must not exceed kMaxFrames.
void CoreAudioPreview::renderTimeline(std::uint64_t position, std::uint32_t frames, std::uint32_t offset) noexcept {
    RenderState& s = *state_;
    const std::uint32_t count = s.layout.count;
    for (std::uint32_t i = 0; i < count; ++i) {
        s.outputs[i] = {s.layout.keys[i], s.trackLeft[i].data() + offset, s.trackRight[i].data() + offset};
    }
    timeline_.render(plans_, position, frames, std::span<const timeline::TrackOutput>(s.outputs.data(), count));
}

// Applies the next part of the start fade and remembers how far it came. With 100 frames done and
// 256 given, it scales 28 frames by 101/128 up to 128/128; with the fade complete it changes
// nothing.
void CoreAudioPreview::fadeInSources(std::uint32_t offset, std::uint32_t frames) noexcept {
    RenderState& s = *state_;
    // The inner min keeps the unsigned subtraction from wrapping below zero.
    const std::uint32_t m = std::min(frames, kStartFade - std::min(s.startFadeDone, kStartFade));
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        float* l = s.trackLeft[i].data() + offset;
        float* r = s.trackRight[i].data() + offset;
        for (std::uint32_t k = 0; k < m; ++k) {
            const float x = static_cast<float>(s.startFadeDone + k + 1) / static_cast<float>(kStartFade);
            l[k] *= x;
            r[k] *= x;
        }
    }
    s.startFadeDone += m;
}

// Blends the sound that would have followed oldPosition into track buffers that renderTimeline has
// already filled. The two gains add up to 1 on each frame. If a block ends after 48 frames,
// crossfadeDone becomes 48 and crossfadeOld moves on by 48, from where the next block continues.
void CoreAudioPreview::crossfadeFrom(std::uint64_t oldPosition, std::uint32_t offset, std::uint32_t frames) noexcept {
    RenderState& s = *state_;
    const std::uint32_t m = std::min(frames, kStartFade - std::min(s.crossfadeDone, kStartFade));
    const std::uint32_t count = s.layout.count;
    for (std::uint32_t i = 0; i < count; ++i) {
        s.continuationOutputs[i] = {s.layout.keys[i], s.continuationLeft[i].data(), s.continuationRight[i].data()};
    }
    timeline_.renderContinuation(oldPosition, m,
                                 std::span<const timeline::TrackOutput>(s.continuationOutputs.data(), count));
    for (std::uint32_t i = 0; i < count; ++i) {
        float* l = s.trackLeft[i].data() + offset;
        float* r = s.trackRight[i].data() + offset;
        for (std::uint32_t k = 0; k < m; ++k) {
            const float x = static_cast<float>(s.crossfadeDone + k + 1) / static_cast<float>(kStartFade);
            l[k] = l[k] * x + s.continuationLeft[i][k] * (1.0f - x);
            r[k] = r[k] * x + s.continuationRight[i][k] * (1.0f - x);
        }
    }
    s.crossfadeDone += m;
    s.crossfadeOld = oldPosition + m;
}

// Fills the track buffers for a playing block: silence for the count-in, then one timeline piece,
// or two when the loop wraps inside the block. Starts fade in from silence, while jumps and wraps
// crossfade from the old position.
void CoreAudioPreview::timelinePlaying(const transport::BlockState& state, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    const std::uint32_t c = std::min(state.countInFrames, n);
    bool jump = false;
    if (s.wasPlaying) {
        // Any position other than the one the last block ended on is a jump. A start from stop is
        // not one, since it has no running sound to blend from.
        jump = state.position != s.expectedPosition;
    } else {
        s.fadeInPending = true;
    }
    s.justStarted = !s.wasPlaying;
    if (c > 0) {
        for (std::uint32_t i = 0; i < s.layout.count; ++i) {
            std::fill_n(s.trackLeft[i].data(), c, 0.0f);
            std::fill_n(s.trackRight[i].data(), c, 0.0f);
        }
        metronome_.scheduleCountIn(state.countInElapsed, c, state.position);
    }
    // A block that is all count-in leaves the position where it was, so the next block does not
    // take it for a jump.
    std::uint64_t end = state.position;
    if (c < n) {
        const std::uint32_t u = n - c;
        // With n = 256, no count-in and 100 frames left before the loop end, first is 100 and the
        // other 156 frames come from wrapPosition.
        const std::uint32_t first = state.wrapped != 0 ? std::min(state.timelineFrames, u) : u;
        renderTimeline(state.position, first, c);
        // The flag survives blocks that are all count-in, so the fade begins on the first frame
        // that sounds.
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
        // When the loop end falls on the block's end there is nothing to render after it. If the
        // next block then starts elsewhere, the mismatch with expectedPosition makes it crossfade
        // as a jump.
        if (state.wrapped == 0 || first == u) {
            end = state.position + first;
        } else {
            const std::uint32_t after = c + first;
            const std::uint32_t rest = u - first;
            renderTimeline(state.wrapPosition, rest, after);
            s.crossfadeDone = 0;
            crossfadeFrom(state.position + first, after, rest);  // from the sound past the loop end
            fadeInSources(after, rest);  // a start fade the wrap interrupted
            metronome_.schedule(state.wrapPosition, rest, after);
            end = state.wrapPosition + rest;
        }
    }
    s.expectedPosition = end;
    s.wasPlaying = true;
    // Starting again during a stop fade drops what was left of that fade.
    s.stopFadeDone = kStopFade;
}

// Fills the track buffers for a stopped block, either with the tail of the stop fade or with
// silence. The state left by playback is captured on the first stopped block only, while
// wasPlaying is still set.
void CoreAudioPreview::timelineStopped(const transport::BlockState& state, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    s.justStarted = false;
    if (s.wasPlaying) {
        // A timeline that never sounded (every block so far was count-in) has nothing to fade.
        s.stopFadeDone = s.fadeInPending ? kStopFade : 0;
        s.stopFadeFrom = s.expectedPosition;
        // Has to be read before startFadeDone is reset below, otherwise a stop early in the start
        // fade would jump up to full level.
        s.stopStartFade = std::min(s.startFadeDone, kStartFade);
    }
    s.startFadeDone = kStartFade;
    s.crossfadeDone = kStartFade;
    if (s.stopFadeDone < kStopFade) {
        // The first stopped block plays on where playback stopped and fades to silence; a
        // block shorter than the fade leaves the rest of it to the next stopped blocks.
        renderTimeline(s.stopFadeFrom, n, 0);
        const std::uint32_t done = s.stopFadeDone;
        for (std::uint32_t i = 0; i < s.layout.count; ++i) {
            float* l = s.trackLeft[i].data();
            float* r = s.trackRight[i].data();
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t f = done + k;
                // Gain is 1 at f = 0, 0.5 at f = 32 and 0 from f = 64, so a long block ends in
                // silence.
                float g = f < kStopFade ? 1.0f - static_cast<float>(f) / static_cast<float>(kStopFade) : 0.0f;
                // A start fade cut short by the stop goes on rising under the fade-out.
                const std::uint32_t rise = s.stopStartFade + f;
                // With the start fade stopped at 32, the first frame gets 33/128 and frame 32 gets
                // 0.5 * 65/128, about 0.25.
                if (rise < kStartFade) g *= static_cast<float>(rise + 1) / static_cast<float>(kStartFade);
                l[k] *= g;
                r[k] *= g;
            }
        }
        s.stopFadeDone = std::min(kStopFade, done + n);
        s.stopFadeFrom += n;
    } else {
        // Rendered all the same, so new plans are taken and their crossfades advance.
        renderTimeline(state.position, n, 0);
        for (std::uint32_t i = 0; i < s.layout.count; ++i) {
            std::fill_n(s.trackLeft[i].data(), n, 0.0f);
            std::fill_n(s.trackRight[i].data(), n, 0.0f);
        }
    }
    s.wasPlaying = false;
}

// Replaces NaN and infinite samples with 0, counting left and right separately. One such sample
// would otherwise make the summed output non-finite too. A job touches only its own slot's buffers
// and counters, so jobs can run in parallel without locks.
void CoreAudioPreview::slotJob(void* context, std::uint32_t job, std::uint32_t) noexcept {
    auto* self = static_cast<CoreAudioPreview*>(context);
    RenderState& s = *self->state_;
    const std::uint64_t start = monotonicNanoseconds();
    const std::uint32_t n = s.jobFrames;
    float* l = s.trackLeft[job].data();
    float* r = s.trackRight[job].data();
    std::uint32_t replaced = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!std::isfinite(l[k])) {
            l[k] = 0.0f;
            ++replaced;
        }
        if (!std::isfinite(r[k])) {
            r[k] = 0.0f;
            ++replaced;
        }
    }
    s.slotNonFinite[job] = replaced;
    s.slotNanoseconds[job] = monotonicNanoseconds() - start;
}

void CoreAudioPreview::renderSlots(std::uint32_t n) noexcept {
    RenderState& s = *state_;
    // Set before the jobs start, because they read their length from here.
    s.jobFrames = n;
    const std::uint32_t count = s.layout.count;
    if (workers_) {
        workers_->run(count, &CoreAudioPreview::slotJob, this);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) slotJob(this, i, 0);
    }
    // Summing here relies on run returning only after the jobs have finished.
    std::uint64_t replaced = 0;
    for (std::uint32_t i = 0; i < count; ++i) replaced += s.slotNonFinite[i];
    if (replaced != 0) nonFinite_.fetch_add(replaced, std::memory_order_relaxed);
}

// Adds the tracks to the output after fader and delay, both applied in place. The delay follows
// the fader, so delayed sound keeps the gain it had when it entered the line. A track without a
// delay line is added as it is.
void CoreAudioPreview::mixSlots(float* outLeft, float* outRight, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        const std::uint32_t key = s.layout.keys[i];
        float* l = s.trackLeft[i].data();
        float* r = s.trackRight[i].data();
        runtime_.applyFader(key, l, r, n);  // a key the runtime does not know is silenced
        if (DelayLine* line = delays_->claim(key)) line->process(l, r, n, s.totalLatency);
        for (std::uint32_t k = 0; k < n; ++k) {
            outLeft[k] += l[k];
            outRight[k] += r[k];
        }
    }
}

// Expresses times as a share of the block's duration and publishes smoothed values through
// atomics. For 480 frames, which last 10 ms, a slot that took 1 ms has a load of 0.1.
void CoreAudioPreview::measureLoad(std::uint32_t n, std::uint64_t startNs) noexcept {
    RenderState& s = *state_;
    const double duration = static_cast<double>(n) / kRate;
    for (std::uint32_t i = 0; i < kMaxSlots; ++i) {
        const float load = static_cast<float>(static_cast<double>(s.slotNanoseconds[i]) * 1e-9 / duration);
        const std::uint32_t key = i < s.layout.count ? s.layout.keys[i] : 0;
        // A slot that changed its track starts from the raw load instead of inheriting the former
        // track's average. Otherwise a new value counts for 5%: 0.2 followed by 0.4 gives 0.21.
        s.smoothedLoads[i] = key == s.loadKeys[i] ? load * 0.05f + s.smoothedLoads[i] * 0.95f : load;
        s.loadKeys[i] = key;
        loadKeys_[i].store(key, std::memory_order_relaxed);
        slotLoads_[i].store(s.smoothedLoads[i], std::memory_order_relaxed);
    }
    const float total =
        static_cast<float>(static_cast<double>(monotonicNanoseconds() - startNs) * 1e-9 / duration);
    s.smoothedTotal += 0.05f * (total - s.smoothedTotal);
    // The peak rises at once and then falls by 0.5% per block, so short blocks let it fall faster
    // in real time.
    s.peakTotal = std::max(total, 0.995f * s.peakTotal);
    smoothedTotal_.store(s.smoothedTotal, std::memory_order_relaxed);
    peakTotal_.store(s.peakTotal, std::memory_order_relaxed);
    // At 1 or more, rendering took at least as long as the block plays.
    if (total >= 1.0f) overloads_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace quorl::platform
