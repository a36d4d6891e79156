/*
 * Drives playback, the loop and the metronome by keeping the observed fields, the engine and the
 * document's transport clock in step. Starting and stopping give way to a take when record standby
 * or a running recording asks for it. The plain setters store and signal without telling the
 * engine, so a loop or metronome change meant to be heard goes through setLoop or toggleMetronome.
 * After a tempo change, keepMusicalPositions carries the loop and the playhead over to the new
 * clock.
 */
#include "studio/model/transport/Transport.h"

#include "studio/model/document/Document.h"
#include "studio/model/document/ObservedField.h"
#include "studio/model/automation/Automation.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Preferences.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

// The engine takes unsigned frames; a bare cast would turn -1 into a huge position, so anything
// negative becomes frame 0.
std::uint64_t unsignedFrame(std::int64_t frame) { return std::uint64_t(std::max<std::int64_t>(frame, 0)); }

} // namespace

// ---------------------------------------------------------------- observed fields

Transport::Transport(Document& document, Automation& automation)
    : document_(document), automation_(automation),
      returnToStartOnStop_(document.services().preferences.optionalBoolean("pref.returnToStartOnStop").value_or(true)) {}

void Transport::setLoopEnabled(bool value) { assignObserved(*this, loopEnabled_, value, &Transport::loopEnabledChanged); }
void Transport::setMetronomeEnabled(bool value) {
    assignObserved(*this, metronomeEnabled_, value, &Transport::metronomeEnabledChanged);
}
void Transport::setReturnToStartOnStop(bool value) {
    assignObserved(*this, returnToStartOnStop_, value, &Transport::returnToStartOnStopChanged);
    document_.services().preferences.set("pref.returnToStartOnStop", value);
}
void Transport::setRecordStandby(bool value) {
    assignObserved(*this, recordStandby_, value, &Transport::recordStandbyChanged);
}
void Transport::setAudioAvailable(bool value) {
    assignObserved(*this, audioAvailable_, value, &Transport::audioAvailableChanged);
}

void Transport::setLoopRange(std::optional<FrameRange> value) {
    assignObserved(*this, loopRange_, std::move(value), &Transport::loopRangeChanged);
}
void Transport::setIsRecording(bool value) { assignObserved(*this, isRecording_, value, &Transport::isRecordingChanged); }
void Transport::setRecordStart(std::int64_t value) {
    assignObserved(*this, recordStart_, value, &Transport::recordStartChanged);
}
void Transport::setMidiTake(std::map<std::string, std::vector<RecordedNote>> value) {
    assignObserved(*this, midiTake_, std::move(value), &Transport::midiTakeChanged);
}

// ---------------------------------------------------------------- playback

void Transport::startPlayback() {
    if (document_.exportRunning()) {
        document_.show(localized("Playback waits for the export to finish"), Notice::Tone::info);
        return;
    }
    if (!audioAvailable()) {
        document_.show(localized("Audio output is unavailable"), Notice::Tone::warning);
        return;
    }
    if (recordStandby()) {
        startRecording();
        return;
    }
    // Entering the loop can seek, so it comes before the position is read: a later stop then
    // returns to the loop's start and not to a playhead left outside it.
    enterLoopIfNeeded();
    document_.playStartPosition = document_.transportClock().position();
    quorl_result result{};
    const std::int64_t countIn = document_.services().preferences.boolean("pref.countInOnPlay")
                                     ? countInFrames(document_.transportClock().position())
                                     : 0;
    if (countIn > 0)
        (void)quorl_project_transport_play_with_count_in(document_.engine().handle(), std::uint64_t(countIn), &result);
    else
        (void)quorl_project_transport_play(document_.engine().handle(), &result);
    document_.transportClock().setPlaying(true);
}

// A running take is ended by stopRecording alone, which stops the engine and does its own return
// seek; the plain stop below would leave the captures uncommitted.
void Transport::stopPlayback() {
    if (isRecording()) {
        (void)stopRecording();
        return;
    }
    // Needs the position where playback ends, so it runs before the return seek moves the clock.
    automation_.finishAutomationPasses(document_.transportClock().position());
    quorl_result result{};
    (void)quorl_project_transport_stop(document_.engine().handle(), &result);
    document_.transportClock().setPlaying(false);
    if (returnToStartOnStop()) seek(document_.playStartPosition);
}

void Transport::togglePlayback() {
    // The space bar first ends a sound being auditioned, and then starts nothing.
    if (document_.endAudition && document_.endAudition()) {
        if (document_.transportClock().isPlaying() || isRecording()) stopPlayback();
        return;
    }
    if (document_.transportClock().isPlaying() || isRecording())
        stopPlayback();
    else
        startPlayback();
}

// Does nothing during an export. Negative positions become 0 before the unsigned cast. A seek
// while playing also moves the point a stop returns to.
void Transport::seek(std::int64_t position) {
    if (document_.exportRunning()) return;
    position = std::max<std::int64_t>(position, 0);
    quorl_result result{};
    (void)quorl_project_transport_seek(document_.engine().handle(), std::uint64_t(position), &result);
    document_.transportClock().seek(position);
    if (document_.transportClock().isPlaying()) document_.playStartPosition = position;
}

// Length of the count-in in frames, at the tempo in force at the position. With 2 bars, a tempo of
// 120 and 3840 ticks a bar, one bar is 60 / 120 * 3840 / 960 * 48000 = 96000 frames and the result
// is 192000. Fewer than 1 bar, or a tempo that is not finite and positive, gives 0: no count-in.
std::int64_t Transport::countInFrames(std::int64_t position) const {
    const std::int64_t bars = document_.services().preferences.integer("pref.countInBars");
    if (bars < 1) return 0;
    const MusicalClock& clock = document_.state().clock;
    const double tempo = clock.tempoAtTick(clock.ticksForSamples(position));
    if (!std::isfinite(tempo) || tempo <= 0) return 0;
    const double perBar = 60.0 / tempo * double(clock.barTicks()) / 960.0 * 48000.0;
    return bars * std::int64_t(perBar);
}

// ---------------------------------------------------------------- loop

void Transport::setLoop(std::optional<FrameRange> range, std::optional<bool> enabled) {
    const bool wasEnabled = loopEnabled();
    if (!range)
        setLoopRange(std::nullopt);
    else if (range->end - range->start >= shortestLoop)
        setLoopRange(range);
    // Comes after the range is stored, so a range passed in the same call counts. Asking for on
    // while no range is held switches the loop off.
    if (enabled) setLoopEnabled(*enabled && loopRange().has_value());

    // Clearing the range can leave the switch on, so the engine is told to loop only when both are
    // there.
    const bool plays = loopEnabled() && loopRange();
    quorl_result result{};
    (void)quorl_project_set_loop(document_.engine().handle(), plays ? 1 : 0,
                                 loopRange() ? unsignedFrame(loopRange()->start) : 0,
                                 loopRange() ? unsignedFrame(loopRange()->end) : 0, &result);
    // Switching on during plain playback pulls a playhead outside the loop to its start. A loop
    // that was already on causes no jump, and a running take is left where it is.
    if (!wasEnabled && loopEnabled() && document_.transportClock().isPlaying() && !isRecording())
        enterLoopIfNeeded();
}

void Transport::previewLoop(FrameRange range, bool enabled) {
    if (range.end - range.start < shortestLoop) return;
    setLoopRange(range);
    setLoopEnabled(enabled);
}

void Transport::toggleLoop() {
    if (!loopRange()) {
        const MusicalClock& clock = document_.state().clock;
        std::optional<FrameRange> made;
        // The loop reaches from the earliest start to the latest end of the selected clips, gaps
        // included: clips at 0-48000 and 96000-144000 make 0-144000. MIDI clips are held in ticks,
        // so they are converted to frames first.
        for (const auto& clip : document_.state().allClips()) {
            if (!document_.selection().clipIDs.contains(clip.id())) continue;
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
            // Integer division finds the start of the playhead's bar: with 3840 ticks a bar, tick
            // 5000 gives 3840, and the loop runs to tick 19200.
            const std::int64_t first = bar * (clock.ticksForSamples(document_.transportClock().position()) / bar);
            made = FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + 4 * bar)};
        }
        // The engine plays no loop this short: showing one switched on would be a loop that
        // never plays, so the loop stays as it was.
        if (made->end - made->start < shortestLoop) return;
        setLoopRange(made);
    }
    setLoop(loopRange(), !loopEnabled());
}

void Transport::loopBar(std::int64_t position) {
    const MusicalClock& clock = document_.state().clock;
    const std::int64_t bar = clock.barTicks();
    const std::int64_t first = bar * (clock.ticksForSamples(position) / bar);
    setLoop(FrameRange{clock.samplesForTicks(first), clock.samplesForTicks(first + bar)}, true);
}

void Transport::enterLoopIfNeeded() {
    if (!loopEnabled() || !loopRange()) return;
    const std::int64_t position = document_.transportClock().position();
    // The end is exclusive: a playhead exactly on it counts as outside and goes back to the start.
    if (position < loopRange()->start || position >= loopRange()->end) seek(loopRange()->start);
}

// ---------------------------------------------------------------- metronome

void Transport::toggleMetronome() {
    setMetronomeEnabled(!metronomeEnabled());
    appliedMetronomeLevel = float(document_.services().preferences.metronomeLevel());
    quorl_result result{};
    (void)quorl_project_set_metronome(document_.engine().handle(), metronomeEnabled() ? 1 : 0,
                                      appliedMetronomeLevel, &result);
}

// ---------------------------------------------------------------- tempo changes

void Transport::keepMusicalPositions(const MusicalClock& previous) {
    const MusicalClock& current = document_.state().clock;
    // Goes from frame to tick by the old clock and back to a frame by the new one. If the tempo
    // falls from 120 to 60 throughout, frame 96000 moves to 192000. A result that is not finite
    // leaves the frame as it was.
    const auto map = [&](std::int64_t frame) {
        const double moved = std::round(current.samplesAtTicks(previous.ticksAtSample(double(frame))));
        return std::isfinite(moved) ? std::int64_t(moved) : frame;
    };
    if (loopRange()) {
        const std::int64_t start = map(loopRange()->start);
        // Rounding could bring both ends together, so the end stays at least one frame after the
        // start. setLoop still refuses a result under the shortest loop and keeps the old range.
        const std::int64_t end = std::max(map(loopRange()->end), start + 1);
        if (start != loopRange()->start || end != loopRange()->end)
            setLoop(FrameRange{start, end}, std::nullopt);
    }
    const std::int64_t live = document_.transportClock().livePosition;
    const std::int64_t moved = map(live);
    if (moved == live) return;
    // A stopped transport is sought, engine included. While playing, only the clock is retimed,
    // and not even that while a display map is set.
    if (!document_.transportClock().isPlaying())
        seek(moved);
    else if (!(document_.transportClock().displayMap && *document_.transportClock().displayMap))
        document_.transportClock().retime(moved);
}

} // namespace quorl::studio
