#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

std::uint64_t unsignedFrame(std::int64_t frame) { return std::uint64_t(std::max<std::int64_t>(frame, 0)); }

} // namespace

// ---------------------------------------------------------------- playback

void Session::startPlayback() {
    if (exportRunning()) {
        show(localized("Playback waits for the export to finish"), Notice::Tone::info);
        return;
    }
    if (!audioAvailable_) {
        show(localized("Audio output is unavailable"), Notice::Tone::warning);
        return;
    }
    if (recordStandby_) {
        startRecording();
        return;
    }
    enterLoopIfNeeded();
    playStartPosition = transport_.position();
    quorl_result result{};
    const std::int64_t countIn =
        services_.preferences.boolean("pref.countInOnPlay") ? countInFrames(transport_.position()) : 0;
    if (countIn > 0)
        (void)quorl_project_transport_play_with_count_in(engine_->handle(), std::uint64_t(countIn), &result);
    else
        (void)quorl_project_transport_play(engine_->handle(), &result);
    transport_.setPlaying(true);
}

void Session::stopPlayback() {
    if (isRecording_) {
        (void)stopRecording();
        return;
    }
    automation().finishAutomationPasses(transport_.position());
    quorl_result result{};
    (void)quorl_project_transport_stop(engine_->handle(), &result);
    transport_.setPlaying(false);
    if (returnToStartOnStop_) seek(playStartPosition);
}

void Session::togglePlayback() {
    // The space bar first ends a sound being auditioned, and then starts nothing.
    if (endAudition && endAudition()) {
        if (transport_.isPlaying() || isRecording_) stopPlayback();
        return;
    }
    if (transport_.isPlaying() || isRecording_)
        stopPlayback();
    else
        startPlayback();
}

void Session::seek(std::int64_t position) {
    if (exportRunning()) return;
    position = std::max<std::int64_t>(position, 0);
    quorl_result result{};
    (void)quorl_project_transport_seek(engine_->handle(), std::uint64_t(position), &result);
    transport_.seek(position);
    if (transport_.isPlaying()) playStartPosition = position;
}

std::int64_t Session::countInFrames(std::int64_t position) const {
    const std::int64_t bars = services_.preferences.integer("pref.countInBars");
    if (bars < 1) return 0;
    const MusicalClock& clock = state_.clock;
    const double tempo = clock.tempoAtTick(clock.ticksForSamples(position));
    if (!std::isfinite(tempo) || tempo <= 0) return 0;
    const double perBar = 60.0 / tempo * double(clock.barTicks()) / 960.0 * 48000.0;
    return bars * std::int64_t(perBar);
}

// ---------------------------------------------------------------- loop

void Session::setLoop(std::optional<FrameRange> range, std::optional<bool> enabled) {
    const bool wasEnabled = loopEnabled_;
    if (!range)
        setLoopRange(std::nullopt);
    else if (range->end - range->start >= shortestLoop)
        setLoopRange(range);
    if (enabled) setLoopEnabled(*enabled && loopRange_.has_value());

    const bool plays = loopEnabled_ && loopRange_;
    quorl_result result{};
    (void)quorl_project_set_loop(engine_->handle(), plays ? 1 : 0, loopRange_ ? unsignedFrame(loopRange_->start) : 0,
                                 loopRange_ ? unsignedFrame(loopRange_->end) : 0, &result);
    if (!wasEnabled && loopEnabled_ && transport_.isPlaying() && !isRecording_) enterLoopIfNeeded();
}

void Session::previewLoop(FrameRange range, bool enabled) {
    if (range.end - range.start < shortestLoop) return;
    setLoopRange(range);
    setLoopEnabled(enabled);
}

void Session::toggleLoop() {
    if (!loopRange_) {
        const MusicalClock& clock = state_.clock;
        std::optional<FrameRange> made;
        for (const auto& clip : state_.allClips()) {
            if (!selection_.clipIDs.contains(clip.id())) continue;
            FrameRange span;
            if (const auto* audio = clip.audio())
                span = {audio->start, audio->start + audio->length};
            else if (const auto* midi = clip.midi())
                span = {clock.samplesForTicks(midi->startTicks), clock.samplesForTicks(midi->startTicks + midi->lengthTicks)};
            if (!made)
                made = span;
            else
                made = FrameRange{std::min(made->start, span.start), std::max(made->end, span.end)};
        }
        if (!made) {
            const std::int64_t bar = clock.barTicks();
            const std::int64_t first = bar * (clock.ticksForSamples(transport_.position()) / bar);
            made = FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + 4 * bar)};
        }
        // The engine plays no loop this short: showing one switched on would be a loop that
        // never plays, so the loop stays as it was.
        if (made->end - made->start < shortestLoop) return;
        setLoopRange(made);
    }
    setLoop(loopRange_, !loopEnabled_);
}

void Session::loopBar(std::int64_t position) {
    const MusicalClock& clock = state_.clock;
    const std::int64_t bar = clock.barTicks();
    const std::int64_t first = bar * (clock.ticksForSamples(position) / bar);
    setLoop(FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + bar)}, true);
}

void Session::enterLoopIfNeeded() {
    if (!loopEnabled_ || !loopRange_) return;
    const std::int64_t position = transport_.position();
    if (position < loopRange_->start || position >= loopRange_->end) seek(loopRange_->start);
}

// ---------------------------------------------------------------- metronome

void Session::toggleMetronome() {
    setMetronomeEnabled(!metronomeEnabled_);
    appliedMetronomeLevel = float(services_.preferences.metronomeLevel());
    quorl_result result{};
    (void)quorl_project_set_metronome(engine_->handle(), metronomeEnabled_ ? 1 : 0, appliedMetronomeLevel, &result);
}

// ---------------------------------------------------------------- tempo changes

void Session::keepMusicalPositions(const MusicalClock& previous) {
    const MusicalClock& current = state_.clock;
    const auto map = [&](std::int64_t frame) {
        const double moved = std::round(current.samplesAtTicks(previous.ticksAtSample(double(frame))));
        return std::isfinite(moved) ? std::int64_t(moved) : frame;
    };
    if (loopRange_) {
        const std::int64_t start = map(loopRange_->start);
        const std::int64_t end = std::max(map(loopRange_->end), start + 1);
        if (start != loopRange_->start || end != loopRange_->end) setLoop(FrameRange{start, end}, std::nullopt);
    }
    const std::int64_t live = transport_.livePosition;
    const std::int64_t moved = map(live);
    if (moved == live) return;
    if (!transport_.isPlaying())
        seek(moved);
    else if (!(transport_.displayMap && *transport_.displayMap))
        transport_.retime(moved);
}

} // namespace quorl::studio
