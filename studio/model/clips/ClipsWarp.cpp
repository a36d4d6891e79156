// Clip tempo: analysis, warping to the song, the song following a clip, the background
// renders of warped clips, tap tempo, and re-timing a selected passage.

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/document/SessionSupport.h"
#include "studio/model/document/TempoHint.h"

#include <quorl/quorl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace quorl::studio {

namespace {

// NaN would pass through std::clamp unchanged, so it becomes the lowest tempo instead.
double clampTempo(double bpm) {
    if (std::isnan(bpm)) return 20.0;
    return std::clamp(bpm, 20.0, 400.0);
}

// How long after the last tap the tempo is committed; it equals the pause after which tapTempo
// starts a new count.
constexpr std::chrono::milliseconds tapWindow{2000};
// Nine taps make eight intervals to average.
constexpr std::size_t tapsKept = 9;

} // namespace

// ---------------------------------------------------------------- text and hints

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
// Plain comparisons, so the result does not depend on the locale and bytes above 127 are simply
// not matched.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool separator(char c) { return c == '_' || c == '-' || c == ' '; }

// Two or three digits at `at` (three preferred, as a greedy match would take them); 0 if none.
std::size_t digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return 0;
    for (std::size_t i = at; i < at + count; ++i)
        if (!digit(text[i])) return 0;
    return count;
}

// The first match, leftmost then longest, of "(\d{2,3})\s?bpm", else of
// "[_\- ](\d{2,3})[_\- .]"; the digits matched.
std::optional<std::string_view> tempoDigits(std::string_view text) {
    // Text before "bpm" wins over digits between separators, wherever it stands: "loop_95_120bpm"
    // gives 120. The text must already be in lower case.
    for (std::size_t i = 0; i < text.size(); ++i)
        for (std::size_t count : {3u, 2u}) {
            if (digitsAt(text, i, count) == 0) continue;
            const std::size_t after = i + count;
            // The bounds test must come first, because substr throws when its start lies beyond
            // the end of the text.
            if (after < text.size() && space(text[after]) && text.substr(after + 1, 3) == "bpm")
                return text.substr(i, count);
            if (text.substr(after, 3) == "bpm") return text.substr(i, count);
        }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!separator(text[i])) continue;
        // The digits need a separator or a dot after them as well: "beat_120.wav" gives 120,
        // "beat_120" gives nothing.
        for (std::size_t count : {3u, 2u}) {
            if (digitsAt(text, i + 1, count) == 0) continue;
            const std::size_t after = i + 1 + count;
            if (after < text.size() && (separator(text[after]) || text[after] == '.')) return text.substr(i + 1, count);
        }
    }
    return std::nullopt;
}

} // namespace

// Only the first match is considered. If it lies outside 60 to 200 the answer is none, even when a
// later number in the name would fit.
std::optional<int> TempoHint::named(std::string_view fileName) {
    std::string lower(fileName);
    // Only ASCII letters are lowered, so the bytes of longer UTF-8 characters stay intact.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    const auto found = tempoDigits(lower);
    if (!found) return std::nullopt;
    int value = 0;
    for (char c : *found) value = value * 10 + (c - '0');
    if (value < 60 || value > 200) return std::nullopt;
    return value;
}

// The average tempo between the first and last marker, at 960 ticks to the beat and 48000 frames
// to the second. From tick 0 to 7680 over 192000 frames is 8 beats in 4 seconds, so 120.
std::optional<double> Clips::recordedTempo(const AudioClip& clip) const {
    if (clip.warp.empty()) return std::nullopt;
    const WarpMarker& first = clip.warp.front();
    const WarpMarker& last = clip.warp.back();
    // Also turns away a single marker, where first and last are the same, and so avoids dividing
    // by zero.
    if (!(first.sourceFrame < last.sourceFrame && first.tick < last.tick)) return std::nullopt;
    const double beats = (last.tick - first.tick) / 960.0;
    const double seconds = double(last.sourceFrame - first.sourceFrame) / 48000.0;
    return beats / seconds * 60.0;
}

// ---------------------------------------------------------------- analysis and warping

std::optional<ClipTempo> Clips::analyzeTempo(const std::string& clipID) {
    std::optional<ClipTempo> tempo;
    // A missing clip and a failed analysis both leave tempo empty and lead to the same warning.
    if (const AudioClip* clip = document_.state().audioClip(clipID)) {
        const double songTempo = document_.state().clock.tempo();
        if (const auto found = document_.engine().detectTempo(clip->sourceID, sourceRange(*clip), songTempo))
            tempo = ClipTempo{std::round(found->bpm * 100.0) / 100.0, found->confidence, found->downbeat};
    }
    if (!tempo) {
        document_.show(localized("Couldn't find a steady tempo in that clip"), Notice::Tone::warning);
        return std::nullopt;
    }
    // The map is copied, changed and set as a whole, so the change goes through setKnownTempos. A
    // second analysis of the clip overwrites the first.
    auto known = knownTempos();
    known[clipID] = *tempo;
    setKnownTempos(std::move(known));
    return tempo;
}

bool Clips::warpClip(const std::string& clipID, double recordedAt, bool alignDownbeat) {
    const double tempo = clampTempo(recordedAt);
    std::optional<std::int64_t> downbeat;
    if (alignDownbeat) {
        const auto known = knownTempos().find(clipID);
        // The stored downbeat is used only when the tempo asked for is close to the analysed one:
        // with 120 known, 120.4 uses it and 121 does not.
        if (known != knownTempos().end() && std::fabs(known->second.bpm - tempo) < 0.5)
            downbeat = known->second.downbeat;
    }
    const std::string label = localized("Warp to ") + document_.tempoText(tempo) + localized(" BPM");
    // A warp changes how long the audio plays: the clip's end follows the audio it ended on,
    // in the same step, instead of cutting it off or running on into silence.
    std::optional<double> end;
    // Measured before the warp, since sourceRange would use the new markers afterwards.
    if (const AudioClip* clip = document_.state().audioClip(clipID); clip != nullptr && !clip->sound.reversed)
        end = double(sourceRange(*clip).end);
    bool warped = false;
    document_.batch(label, [&] {
        warped = document_.commit(label, "ui",
                                 [&](std::uint64_t base) { return document_.engine().warp(clipID, tempo, downbeat, base); });
        if (warped && end) keepAudioEnd(clipID, *end);
    });
    return warped;
}

// Changes the clip's length so that it ends where the given source frame now plays. A clip of
// 192000 frames from sample 0, recorded at 120 and warped into a song at 96, holds 8 beats lasting
// 5 seconds, so its length becomes 240000. The warp must already be in the document's state.
void Clips::keepAudioEnd(const std::string& clipID, double sourceFrame) {
    const AudioClip* after = document_.state().audioClip(clipID);
    if (after == nullptr || after->warp.empty()) return;
    const AudioClip now = *after;
    const WarpMap map = warpMap(now);
    const std::int64_t position =
        support::roundFrame(document_.state().clock.samplesAtTicks(map.anchorTick + map.tickAtSourceFrame(sourceFrame)));
    const std::int64_t length = position - now.start;
    // An end at or before the clip's start is ignored, and an unchanged length makes no commit.
    if (length < 1 || length == now.length) return;
    document_.commit(localized("Trim Clip"), "ui", [&](std::uint64_t base) {
        return document_.engine().trimAudioClip(clipID, now.start, now.sourceOffset, length, base);
    });
}

namespace {
// The project tempo the way a clip or taps set it: the change in force at the playhead when
// the song has changes, else the opening tempo.
void setProjectTempo(Document& session, Transport& transport, double bpm) {
    if (!session.state().clock.tempoChanges().empty()) {
        transport.setTempoAtPlayhead(bpm);
        return;
    }
    // Rounded before the comparison, so a difference that vanishes at two decimals makes no
    // commit.
    const double tempo = std::clamp(std::round(bpm * 100.0) / 100.0, 20.0, 400.0);
    if (tempo == session.state().clock.tempo()) return;
    session.commit(localized("Tempo"), "ui",
                   [&](std::uint64_t base) { return session.engine().setTempo(tempo, base); });
}
} // namespace

// Uses the clip's known tempo, analysing it only if there is none; a failed analysis has already
// shown its warning. The clip is then brought into line with the song, by a new warp if it has
// markers, else by moving it.
void Clips::useClipTempoForProject(const std::string& clipID) {
    std::optional<ClipTempo> tempo;
    if (const auto known = knownTempos().find(clipID); known != knownTempos().end())
        tempo = known->second;
    else
        tempo = analyzeTempo(clipID);
    if (!tempo) return;
    const double bpm = clampTempo(tempo->bpm);
    setProjectTempo(document_, transport_, bpm);

    // Looked up only now because setting the tempo may have replaced the state.
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return;
    const AudioClip clip = *found;
    if (!clip.warp.empty()) {
        warpClip(clipID, bpm, true);
    } else if (tempo->downbeat) {
        // Taken after the tempo was set, so the bar lines below are those of the new tempo.
        const MusicalClock& clock = document_.state().clock;
        // The sample at which the downbeat plays. At 120 with bars of 3840 ticks a bar is 96000
        // samples: a downbeat at 100000 is tick 4000, the nearest bar line is at 96000, and the
        // clip moves by -4000. A move that would put its start before zero is not made.
        const std::int64_t p = clip.start - clip.sourceOffset + *tempo->downbeat;
        const double u = clock.ticksAtSample(double(p));
        const double bar = double(clock.barTicks());
        const double target = clock.samplesAtTicks(std::round(u / bar) * bar);
        const std::int64_t delta = support::roundFrame(target) - p;
        if (delta != 0 && clip.start + delta >= 0) moveClips({clipID}, delta, 0, false, false);
    }
    document_.show(localized("Project tempo: ") + document_.tempoText(bpm) + localized(" BPM"), Notice::Tone::info);
}

// ---------------------------------------------------------------- warp markers

void Clips::unwarpClip(const std::string& clipID) {
    document_.commit(localized("Unwarp"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setWarp(clipID, {}, base); });
}

bool Clips::setWarpMarkers(const std::string& clipID, const std::vector<WarpMarker>& markers,
                           const std::string& label) {
    return document_.commit(label, "ui",
                           [&](std::uint64_t base) { return document_.engine().setWarp(clipID, markers, base); });
}

// ---------------------------------------------------------------- tap tempo

void Clips::tapTempo() {
    // A monotonic clock, so that a change of the system time cannot distort the intervals.
    const double now =
        std::chrono::duration<double>(document_.services().clocks.monotonic().time_since_epoch()).count();
    if (!tapTimes.empty() && now - tapTimes.back() > 2.0) tapTimes.clear();
    // Leaves the newest eight, and the tap added next makes nine.
    if (tapTimes.size() >= tapsKept) tapTimes.erase(tapTimes.begin(), tapTimes.end() - (tapsKept - 1));
    tapTimes.push_back(now);
    if (tapTimes.size() < 2) return;
    // The average over all kept taps: at 0, 0.5 and 1.0 seconds the interval is 0.5 and the tempo
    // 120. Two taps at the same instant would divide by zero, so they give the upper limit.
    const double interval = (tapTimes.back() - tapTimes.front()) / double(tapTimes.size() - 1);
    double tempo = interval > 0.0 ? 60.0 / interval : 400.0;
    tempo = std::clamp(std::round(tempo * 10.0) / 10.0, 20.0, 400.0);
    setTappedTempo(tempo);
    QPointer<Document> guard(&document_);
    // The tapped tempo is only shown until the timer fires; each further tap puts a new timer in
    // tapCommit. The guard is tested before any member is used, because the document may be gone
    // by then.
    tapCommit = Timer(document_.services().timers, document_.services().timers.singleShot(tapWindow, [this, guard] {
        if (!guard || !tappedTempo()) return;
        // Copied out before it is cleared on the next line.
        const double tapped = *tappedTempo();
        setTappedTempo(std::nullopt);
        tapTimes.clear();
        setProjectTempo(*guard, transport_, tapped);
    }));
}

// ---------------------------------------------------------------- warp selection

void Clips::warpSelection(const std::string& clipID, FrameRange range, double tempo) {
    // Re-times one passage by fixing a marker at each of its edges, spacing the markers between
    // them at the new tempo, and moving the later ones along. What comes before the passage stays
    // where it is.
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return;
    // Written as a negated range test so that NaN is refused too.
    if (range.end <= range.start || !(tempo >= 20.0 && tempo <= 400.0)) return;
    // A clip without markers is first warped at the tempo in force at its start, to have a map to
    // edit. That changes the state, so the clip must be looked up again.
    if (found->warp.empty()) {
        const MusicalClock& clock = document_.state().clock;
        const double inForce = clock.tempoAtTick(clock.ticksForSamples(found->start));
        if (!warpClip(clipID, inForce, false)) return;
        found = document_.state().audioClip(clipID);
        if (found == nullptr) return;
    }
    const AudioClip before = *found;
    // A copy, because the last step still needs it after the commit.
    const MusicalClock clock = document_.state().clock;
    const WarpMap map = warpMap(before);
    const double anchor = map.anchorTick;
    const double f0 = map.sourceFrameAtTick(clock.ticksAtSample(double(range.start)) - anchor);
    const double f1 = map.sourceFrameAtTick(clock.ticksAtSample(double(range.end)) - anchor);
    if (!(f1 > f0 + 1)) return;

    // A marker within two frames of an edge serves as that edge, so no second one is put beside
    // it. A new marker takes its tick from the current map and so does not move the audio by
    // itself.
    constexpr double tolerance = 2.0;
    std::vector<WarpMarker> markers = before.warp;
    const auto near = [&](const WarpMarker& m, double f) { return std::fabs(double(m.sourceFrame) - f) < tolerance; };
    for (const double f : {f0, f1}) {
        if (std::none_of(markers.begin(), markers.end(), [&](const WarpMarker& m) { return near(m, f); }))
            markers.push_back(WarpMarker{support::roundFrame(f), map.tickAtSourceFrame(f)});
    }
    // The steps below work by position, so the markers must be in source order.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const WarpMarker& a, const WarpMarker& b) { return a.sourceFrame < b.sourceFrame; });
    const auto firstNear = [&](double f) -> std::ptrdiff_t {
        const auto it = std::find_if(markers.begin(), markers.end(), [&](const WarpMarker& m) { return near(m, f); });
        return it == markers.end() ? -1 : it - markers.begin();
    };
    const std::ptrdiff_t i = firstNear(f0), k = firstNear(f1);
    // Both edges must be found as separate markers, or there is no passage between them to
    // re-time.
    if (i < 0 || k < 0 || i >= k) return;

    // Ticks per source frame: 2880000 frames make a minute. At 120 the rate is 0.04, so 24000
    // frames take 960 ticks, one beat.
    const double rate = tempo * 960.0 / 2880000.0;
    // The old positions are read from this copy while markers is being overwritten.
    const std::vector<WarpMarker> read = markers;
    const auto at = [&](std::ptrdiff_t j) { return read[std::size_t(j)]; };
    for (std::ptrdiff_t j = i + 1; j < k; ++j)
        markers[std::size_t(j)].tick = at(i).tick + rate * double(at(j).sourceFrame - at(i).sourceFrame);
    // How far the passage's end moves; all markers from there on move by the same amount and keep
    // their spacing. If 48000 frames took 1600 ticks and now take 1920 at 120, the shift is 320,
    // and a marker at 3200 goes to 3520.
    const double shift = at(i).tick + rate * double(at(k).sourceFrame - at(i).sourceFrame) - at(k).tick;
    for (std::size_t j = std::size_t(k); j < markers.size(); ++j) markers[j].tick = read[j].tick + shift;

    const std::string label = localized("Warp Selection to ") + Document::tempoText(tempo) + localized(" BPM");
    const bool ok = document_.commit(label, "ui", [&](std::uint64_t base) {
        return document_.engine().setWarp(clipID, markers, base);
    });
    if (!ok) return;

    // The map from before the change tells which source frame the clip ended on, and keepAudioEnd
    // finds where that frame plays under the new markers. It must therefore run after the commit.
    keepAudioEnd(clipID, map.sourceFrameAtTick(clock.ticksAtSample(double(before.start + before.length)) - anchor));
}

// Nothing is stored here, so each call asks the engine again.
std::vector<std::int64_t> Clips::onsets(const std::string& sourceID, FrameRange range) const {
    return document_.engine().onsets(sourceID, range);
}

} // namespace quorl::studio
