// Clip sound settings, normalising, cropping and splitting around a range, and the mapping of
// a clip's timeline frames onto the frames of its source.

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"
#include "studio/model/document/SessionSupport.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// A value that is not a number becomes the lower bound.
double clampOrLow(double value, double low, double high) {
    // The test comes first because std::clamp compares false against NaN and would hand it
    // straight back.
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

// A map is only usable with two markers; a clip with one plays as if unwarped.
bool mapsThroughMarkers(const AudioClip& clip) { return clip.warp.size() >= 2; }

} // namespace

// The tick at which frame 0 of the source would fall if the clip played from its very beginning.
// With start 96000 and sourceOffset 48000 that is the tick at sample 48000. The result can lie
// before the song's start when the offset is larger than the start.
double Clips::anchorTick(const AudioClip& clip) const {
    return document_.state().clock.ticksAtSample(static_cast<double>(clip.start - clip.sourceOffset));
}

// Ticks going into and coming out of the map count from the anchor, not from the song's start.
// Callers subtract anchorTick before asking for a source frame and add it back after asking for a
// tick.
WarpMap Clips::warpMap(const AudioClip& clip) const {
    return WarpMap{clip.warp, document_.state().clock, anchorTick(clip)};
}

// Finds the source frames heard during a stretch of the timeline. Markers take precedence over the
// reversed flag, and each branch keeps the start at zero or above and the range at least one frame
// long.
FrameRange Clips::sourceRange(const AudioClip& clip, FrameRange timeline) const {
    const std::int64_t lo = timeline.start, hi = timeline.end;
    if (mapsThroughMarkers(clip)) {
        const WarpMap map = warpMap(clip);
        const double anchor = map.anchorTick;
        const std::int64_t a =
            support::roundFrame(map.sourceFrameAtTick(document_.state().clock.ticksAtSample(double(lo)) - anchor));
        const std::int64_t b =
            support::roundFrame(map.sourceFrameAtTick(document_.state().clock.ticksAtSample(double(hi)) - anchor));
        const std::int64_t first = std::max<std::int64_t>(a, 0);
        return {first, std::max(first + 1, std::min(clip.sourceFrames, b))};
    }
    // Backwards, the start of the timeline plays the end of the source. With start 1000,
    // sourceOffset 200 and length 500, e is 700, so timeline 1000 to 1100 gives source 600 to 700.
    if (clip.sound.reversed) {
        const std::int64_t e = clip.sourceOffset + clip.length;
        const std::int64_t a = e - (hi - clip.start);
        const std::int64_t b = e - (lo - clip.start);
        return {std::max<std::int64_t>(a, 0), std::max(a + 1, b)};
    }
    // Forwards the two run side by side: with start 1000 and sourceOffset 200, timeline 1100 to
    // 1300 gives source 300 to 500.
    const std::int64_t a = lo - clip.start + clip.sourceOffset;
    const std::int64_t first = std::max<std::int64_t>(a, 0);
    // Past the source's end the range still holds its one frame.
    return {first, std::max(first + 1, std::min(a + std::max<std::int64_t>(hi - lo, 1), clip.sourceFrames))};
}

// The frames the whole clip uses. Without markers a reversed clip needs no case of its own, since
// it plays the same frames in the other order.
FrameRange Clips::sourceRange(const AudioClip& clip) const {
    if (mapsThroughMarkers(clip)) {
        const WarpMap map = warpMap(clip);
        const auto at = [&](std::int64_t frame) {
            return support::roundFrame(
                map.sourceFrameAtTick(document_.state().clock.ticksAtSample(double(frame)) - map.anchorTick));
        };
        const std::int64_t a = std::max<std::int64_t>(0, at(clip.start));
        const std::int64_t b = std::min(clip.sourceFrames, at(clip.start + clip.length));
        return {a, std::max(a + 1, b)};
    }
    return {clip.sourceOffset, std::min(clip.sourceOffset + clip.length, clip.sourceFrames)};
}

// Limits the settings, works out which of two engine calls they need, and commits only what
// changed. A return of false without a commit also sends the engine a preview call that names no
// clip.
bool Clips::setClipSound(const std::string& clipID, const ClipSound& sound, const std::string& label) {
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr || found->sound == sound) {
        document_.engine().previewClipSound(std::nullopt, ClipSound{});
        return false;
    }
    // A copy, so that the comparisons below still see the old settings whatever a commit does to
    // the document's state.
    const AudioClip clip = *found;
    ClipSound clamped = sound;
    clamped.gainDB = clampOrLow(sound.gainDB, -96.0, 24.0);
    clamped.transpose = clampOrLow(sound.transpose, -48.0, 48.0);
    // A negative length would give std::clamp an upper bound below its lower one, which is
    // undefined. The fade-in is limited first and the fade-out gets what remains: with length
    // 1000, fades of 800 and 500 become 800 and 200.
    const std::int64_t length = std::max<std::int64_t>(clip.length, 0);
    clamped.fadeIn = std::clamp<std::int64_t>(sound.fadeIn, 0, length);
    clamped.fadeOut = std::clamp<std::int64_t>(sound.fadeOut, 0, length - clamped.fadeIn);

    const ClipSound& current = clip.sound;
    // Stretch mode and formants go through setClipStretch, the other settings through
    // setClipSound, so the two kinds of change are told apart here.
    const bool stretchChanged =
        clamped.stretchMode != current.stretchMode || clamped.keepFormants != current.keepFormants;
    const bool restChanged = clamped.gainDB != current.gainDB || clamped.fadeIn != current.fadeIn ||
                             clamped.fadeOut != current.fadeOut || clamped.reversed != current.reversed ||
                             clamped.transpose != current.transpose;
    const auto commitStretch = [&] {
        return document_.commit(label, "ui", [&](std::uint64_t base) {
            return document_.engine().setClipStretch(clipID, clamped.stretchMode, clamped.keepFormants, base);
        });
    };
    if (stretchChanged && !restChanged) return commitStretch();
    if (!stretchChanged && !restChanged) {
        // Only out-of-range values differed, and they clamp back to what the clip has.
        document_.engine().previewClipSound(std::nullopt, ClipSound{});
        return false;
    }
    // When both kinds changed, the stretch follows as a second commit under the same label, and
    // only if this one succeeded.
    const bool ok =
        document_.commit(label, "ui",
                        [&](std::uint64_t base) { return document_.engine().setClipSound(clipID, clamped, base); });
    if (ok && stretchChanged) commitStretch();
    return ok;
}

// Sets the gain that brings the loudest sample among the clip's own frames to full scale. The new
// gain replaces the old one instead of adding to it, because the peak is read from the source.
void Clips::normalizeClip(const std::string& clipID) {
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return;
    const AudioClip clip = *found;
    const FrameRange range = sourceRange(clip);
    WaveformEngine source;
    source.document = static_cast<std::uint64_t>(document_.documentGeneration());
    const std::shared_ptr<const Engine> engine = document_.sharedEngine();
    source.framesPerPoint = 256;
    // The functions hold the shared pointer by value, so the engine cannot go away while either of
    // them can still be called.
    source.waveform = [engine](const std::string& id) { return engine->waveform(id); };
    source.peaks = [engine](const std::string& id, std::int64_t start, int framesPerPoint, int count) {
        return engine->peaks(id, start, framesPerPoint, count);
    };
    source.alive = std::weak_ptr<const void>(document_.sharedEngine());
    const auto pyramid = waveforms().pyramid(clip.sourceID, source);
    if (!pyramid) return;
    const auto peak =
        pyramid->peak(range.start, range.end, static_cast<double>(std::max<std::int64_t>(range.end - range.start, 1)));
    if (!peak) return;
    const double level = std::max(std::fabs(double(peak->low)), std::fabs(double(peak->high)));
    // Near silence has to stop here: the logarithm of zero is infinite, and a level of 0.000001
    // would already ask for 120 dB.
    if (level <= 0.000001) {
        document_.show(localized("That clip is silent"), Notice::Tone::warning);
        return;
    }
    ClipSound sound = clip.sound;
    // A peak of 0.5 gives 6.02, rounded to 6.0 dB; a peak above 1 gives a negative gain.
    // setClipSound then applies its limit, so a peak of 0.01 asks for 40 dB and gets 24.
    sound.gainDB = std::round(-20.0 * std::log10(level) * 10.0) / 10.0;
    setClipSound(clipID, sound, localized("Normalize Clip"));
}

// Analyses only the passage under the given timeline range and returns the tempo to two decimals.
// Unlike analyzeTempo, it does not add the result to the known tempos.
std::optional<ClipTempo> Clips::detectTempo(const AudioClip& clip, FrameRange timeline) {
    const FrameRange range = sourceRange(clip, timeline);
    const auto found = document_.engine().detectTempo(clip.sourceID, range, document_.state().clock.tempo());
    if (!found) {
        document_.show(localized("Couldn't find a steady tempo in that selection"), Notice::Tone::warning);
        return std::nullopt;
    }
    return ClipTempo{std::round(found->bpm * 100.0) / 100.0, found->confidence, found->downbeat};
}

void Clips::cropClip(const std::string& clipID, FrameRange timeline) {
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return;
    const AudioClip clip = *found;
    const std::int64_t e = clip.start + clip.length;
    // The range is cut down to the part that overlaps the clip; with no overlap nothing happens.
    const std::int64_t newStart = std::max(timeline.start, clip.start);
    const std::int64_t newEnd = std::min(timeline.end, e);
    if (newStart >= newEnd) return;
    // A reversed clip's offset grows by what is cut from its end. With start 1000, offset 200 and
    // length 500, cropping to 1100 to 1300 gives offset 400. Otherwise start and offset move by
    // the same amount, which keeps anchorTick, and so the warp, in place.
    std::int64_t offset = clip.sound.reversed && clip.warp.empty() ? clip.sourceOffset + (e - newEnd)
                                                                    : clip.sourceOffset + (newStart - clip.start);
    offset = std::max<std::int64_t>(offset, 0);
    const std::int64_t length = newEnd - newStart;
    if (newStart == clip.start && offset == clip.sourceOffset && length == clip.length) return;
    document_.commit(localized("Trim Clip"), "ui",
                    [&](std::uint64_t base) {
                        return document_.engine().trimAudioClip(clipID, newStart, offset, length, base);
                    });
}

// Cuts at both edges of the range, each as its own commit. A cut on or outside the clip's edge is
// skipped, so the result is one to three clips.
void Clips::splitClip(const std::string& clipID, FrameRange around) {
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr) return;
    const std::int64_t start = found->start;
    const std::int64_t e = found->start + found->length;
    // The later cut goes first: the earlier one then falls in the left part, which is expected to
    // keep clipID. The bounds were read before the loop because a commit may replace the state
    // found points into.
    for (const std::int64_t cut : {around.end, around.start}) {
        if (!(start < cut && cut < e)) continue;
        const std::string newID = newIdentifier("clip");
        document_.commit(localized("Split Clip"), "ui", [&](std::uint64_t base) {
            return document_.engine().splitClips({clipID}, {newID}, cut, base);
        });
    }
}

// Hands the settings on as given, with no limits applied and no commit.
void Clips::previewClipSound(const std::optional<std::string>& clipID, const ClipSound& sound) const {
    document_.engine().previewClipSound(clipID, sound);
}

} // namespace quorl::studio
