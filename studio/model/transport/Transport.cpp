#include "studio/model/transport/Transport.h"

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

void Transport::startPlayback() {
    if (session_.exportRunning()) {
        session_.show(localized("Playback waits for the export to finish"), Notice::Tone::info);
        return;
    }
    if (!session_.audioAvailable_) {
        session_.show(localized("Audio output is unavailable"), Notice::Tone::warning);
        return;
    }
    if (session_.recordStandby_) {
        startRecording();
        return;
    }
    enterLoopIfNeeded();
    session_.playStartPosition = session_.transportClock_.position();
    quorl_result result{};
    const std::int64_t countIn = session_.services_.preferences.boolean("pref.countInOnPlay")
                                     ? countInFrames(session_.transportClock_.position())
                                     : 0;
    if (countIn > 0)
        (void)quorl_project_transport_play_with_count_in(session_.engine_->handle(), std::uint64_t(countIn), &result);
    else
        (void)quorl_project_transport_play(session_.engine_->handle(), &result);
    session_.transportClock_.setPlaying(true);
}

void Transport::stopPlayback() {
    if (session_.isRecording_) {
        (void)stopRecording();
        return;
    }
    session_.automation().finishAutomationPasses(session_.transportClock_.position());
    quorl_result result{};
    (void)quorl_project_transport_stop(session_.engine_->handle(), &result);
    session_.transportClock_.setPlaying(false);
    if (session_.returnToStartOnStop_) seek(session_.playStartPosition);
}

void Transport::togglePlayback() {
    // The space bar first ends a sound being auditioned, and then starts nothing.
    if (session_.endAudition && session_.endAudition()) {
        if (session_.transportClock_.isPlaying() || session_.isRecording_) stopPlayback();
        return;
    }
    if (session_.transportClock_.isPlaying() || session_.isRecording_)
        stopPlayback();
    else
        startPlayback();
}

void Transport::seek(std::int64_t position) {
    if (session_.exportRunning()) return;
    position = std::max<std::int64_t>(position, 0);
    quorl_result result{};
    (void)quorl_project_transport_seek(session_.engine_->handle(), std::uint64_t(position), &result);
    session_.transportClock_.seek(position);
    if (session_.transportClock_.isPlaying()) session_.playStartPosition = position;
}

std::int64_t Transport::countInFrames(std::int64_t position) const {
    const std::int64_t bars = session_.services_.preferences.integer("pref.countInBars");
    if (bars < 1) return 0;
    const MusicalClock& clock = session_.state_.clock;
    const double tempo = clock.tempoAtTick(clock.ticksForSamples(position));
    if (!std::isfinite(tempo) || tempo <= 0) return 0;
    const double perBar = 60.0 / tempo * double(clock.barTicks()) / 960.0 * 48000.0;
    return bars * std::int64_t(perBar);
}

// ---------------------------------------------------------------- loop

void Transport::setLoop(std::optional<FrameRange> range, std::optional<bool> enabled) {
    const bool wasEnabled = session_.loopEnabled_;
    if (!range)
        session_.setLoopRange(std::nullopt);
    else if (range->end - range->start >= shortestLoop)
        session_.setLoopRange(range);
    if (enabled) session_.setLoopEnabled(*enabled && session_.loopRange_.has_value());

    const bool plays = session_.loopEnabled_ && session_.loopRange_;
    quorl_result result{};
    (void)quorl_project_set_loop(session_.engine_->handle(), plays ? 1 : 0,
                                 session_.loopRange_ ? unsignedFrame(session_.loopRange_->start) : 0,
                                 session_.loopRange_ ? unsignedFrame(session_.loopRange_->end) : 0, &result);
    if (!wasEnabled && session_.loopEnabled_ && session_.transportClock_.isPlaying() && !session_.isRecording_)
        enterLoopIfNeeded();
}

void Transport::previewLoop(FrameRange range, bool enabled) {
    if (range.end - range.start < shortestLoop) return;
    session_.setLoopRange(range);
    session_.setLoopEnabled(enabled);
}

void Transport::toggleLoop() {
    if (!session_.loopRange_) {
        const MusicalClock& clock = session_.state_.clock;
        std::optional<FrameRange> made;
        for (const auto& clip : session_.state_.allClips()) {
            if (!session_.selection_.clipIDs.contains(clip.id())) continue;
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
            const std::int64_t first = bar * (clock.ticksForSamples(session_.transportClock_.position()) / bar);
            made = FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + 4 * bar)};
        }
        // The engine plays no loop this short: showing one switched on would be a loop that
        // never plays, so the loop stays as it was.
        if (made->end - made->start < shortestLoop) return;
        session_.setLoopRange(made);
    }
    setLoop(session_.loopRange_, !session_.loopEnabled_);
}

void Transport::loopBar(std::int64_t position) {
    const MusicalClock& clock = session_.state_.clock;
    const std::int64_t bar = clock.barTicks();
    const std::int64_t first = bar * (clock.ticksForSamples(position) / bar);
    setLoop(FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + bar)}, true);
}

void Transport::enterLoopIfNeeded() {
    if (!session_.loopEnabled_ || !session_.loopRange_) return;
    const std::int64_t position = session_.transportClock_.position();
    if (position < session_.loopRange_->start || position >= session_.loopRange_->end) seek(session_.loopRange_->start);
}

// ---------------------------------------------------------------- metronome

void Transport::toggleMetronome() {
    session_.setMetronomeEnabled(!session_.metronomeEnabled_);
    session_.appliedMetronomeLevel = float(session_.services_.preferences.metronomeLevel());
    quorl_result result{};
    (void)quorl_project_set_metronome(session_.engine_->handle(), session_.metronomeEnabled_ ? 1 : 0,
                                      session_.appliedMetronomeLevel, &result);
}

// ---------------------------------------------------------------- tempo changes

void Transport::keepMusicalPositions(const MusicalClock& previous) {
    const MusicalClock& current = session_.state_.clock;
    const auto map = [&](std::int64_t frame) {
        const double moved = std::round(current.samplesAtTicks(previous.ticksAtSample(double(frame))));
        return std::isfinite(moved) ? std::int64_t(moved) : frame;
    };
    if (session_.loopRange_) {
        const std::int64_t start = map(session_.loopRange_->start);
        const std::int64_t end = std::max(map(session_.loopRange_->end), start + 1);
        if (start != session_.loopRange_->start || end != session_.loopRange_->end)
            setLoop(FrameRange{start, end}, std::nullopt);
    }
    const std::int64_t live = session_.transportClock_.livePosition;
    const std::int64_t moved = map(live);
    if (moved == live) return;
    if (!session_.transportClock_.isPlaying())
        seek(moved);
    else if (!(session_.transportClock_.displayMap && *session_.transportClock_.displayMap))
        session_.transportClock_.retime(moved);
}

} // namespace quorl::studio
