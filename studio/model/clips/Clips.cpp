/*
 * Turns user edits of audio and MIDI clips into engine calls made through the document, and keeps
 * a few observed fields beside them. The edit methods read the document's state, work out the new
 * values or IDs, then hand `Document::commit` a label and a lambda that passes the given base
 * revision on to the engine. Many of them first test whether anything would change and return
 * without a commit if not. New identifiers are made before the commit, so the same IDs can be
 * selected or returned once it succeeds. Audio positions are in samples and MIDI positions in
 * ticks, with the document's musical clock converting between them.
 */
#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/document/ObservedField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quorl::studio {
namespace {

// "Clip" for one, else the count and "Clips": "Move Clip", "Move 3 Clips".
std::string counted(std::string_view verb, std::size_t count) {
    // The leading space is part of the text handed to `localized`, so it must stay the same here
    // and in the translations.
    if (count == 1) return localized(verb) + localized(" Clip");
    return localized(verb) + " " + std::to_string(count) + localized(" Clips");
}

// Adds without wrapping round. Two numbers can only overflow when both have the same sign, so the
// sign of `b` alone tells which limit to return: a large positive shift ends at the maximum, a
// large negative one at the minimum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// A clip holds either audio or MIDI. Both helpers test `audio()` and otherwise dereference
// `midi()` unchecked, so they rely on one of the two being present.
bool clipMuted(const Clip& clip) { return clip.audio() != nullptr ? clip.audio()->muted : clip.midi()->muted; }
const std::string& clipTrack(const Clip& clip) {
    return clip.audio() != nullptr ? clip.audio()->trackID : clip.midi()->trackID;
}

} // namespace

// ---------------------------------------------------------------- observed fields

void Clips::setKnownTempos(std::map<std::string, ClipTempo> value) {
    // The setters here go through `assignObserved` with the matching changed member; writing a
    // field directly would bypass that.
    assignObserved(*this, knownTempos_, std::move(value), &Clips::knownTemposChanged);
}
void Clips::setTappedTempo(std::optional<double> value) {
    assignObserved(*this, tappedTempo_, value, &Clips::tappedTempoChanged);
}
void Clips::setNoiseSample(std::optional<NoiseSample> value) {
    assignObserved(*this, noiseSample_, std::move(value), &Clips::noiseSampleChanged);
}
void Clips::setClipSelection(std::optional<FrameRange> value) {
    assignObserved(*this, clipSelection_, value, &Clips::clipSelectionChanged);
}
void Clips::setFreezingTrackID(std::optional<std::string> value) {
    assignObserved(*this, freezingTrackID_, std::move(value), &Clips::freezingTrackIDChanged);
}
void Clips::setFreezeProgress(double value) {
    assignObserved(*this, freezeProgress_, value, &Clips::freezeProgressChanged);
}

bool Clips::placeClips(const std::vector<ClipPlacement>& placements) {
    // Nothing to place counts as success, and no commit is made for it.
    if (placements.empty()) return true;
    return document_.commit(counted("Move", placements.size()), "ui",
                           [&](std::uint64_t base) { return document_.engine().placeClips(placements, base); });
}

// Shifts clips by a time in samples and by a number of tracks, or places copies there when
// `duplicate` is set. Targets are worked out first for all clips, then go to the engine in one
// commit, so the step succeeds or is refused as a whole.
void Clips::moveClips(const std::set<std::string>& clipIDs, std::int64_t bySamples, std::int64_t tracks,
                      bool duplicate, bool linked) {
    const std::vector<Clip> clips = document_.state().clipsAmong(clipIDs);
    if (clips.empty()) return;

    const auto& entries = document_.state().tracks.notes();
    const MusicalClock& clock = document_.state().clock;
    std::vector<ClipPlacement> placements;
    std::vector<std::string> origins; // the track each placed clip lies on now
    for (const auto& clip : clips) {
        const std::string& trackID = clipTrack(clip);
        const auto index = document_.state().trackIndex(trackID);
        if (!index) continue;
        const std::int64_t last = std::int64_t(entries.size()) - 1;
        // A found index means there is at least one track, so `last` is never below 0 and the
        // clamp range is valid. With 4 tracks, a clip on index 2 moved by 5 lands on index 3.
        const std::int64_t target = std::clamp(saturatingAdd(std::int64_t(*index), tracks), std::int64_t(0), last);
        // Clips never land on buses; the clip then moves in time only.
        const Track& entry = entries[std::size_t(target)];
        const std::string& targetID = entry.kind == TrackKind::bus ? trackID : entry.id;
        // The shift is given in samples, so a MIDI clip's start is converted first; audio and MIDI
        // clips moved together then shift by the same amount of time.
        const std::int64_t start =
            clip.audio() != nullptr ? clip.audio()->start : clock.samplesForTicks(clip.midi()->startTicks);
        // Each clip is held at 0 on its own: with a shift of -3000, clips at 1000 and 5000 land at
        // 0 and 2000, so their spacing shrinks.
        std::int64_t moved = std::max<std::int64_t>(saturatingAdd(start, bySamples), 0);
        // From here on the start is in the clip's own unit, ticks for MIDI and samples for audio,
        // as the comparison further down expects.
        if (clip.midi() != nullptr) moved = clock.ticksForSamples(moved);
        placements.push_back(ClipPlacement{clip.id(), targetID, moved});
        // Pushed together with the placement, so both vectors keep the same length and index even
        // when a clip was skipped above.
        origins.push_back(trackID);
    }
    if (placements.empty()) return;

    // The track to select follows a clip that now lies on the primary track, if one is moving;
    // otherwise it is the first placement's target.
    std::string selectTrack = placements.front().trackID;
    if (document_.selection().primaryTrackID)
        for (std::size_t i = 0; i < placements.size(); ++i)
            if (origins[i] == *document_.selection().primaryTrackID) {
                selectTrack = placements[i].trackID;
                break;
            }

    if (duplicate) {
        // One new ID per placement, in the same order.
        std::vector<std::string> newIDs;
        for (std::size_t i = 0; i < placements.size(); ++i) newIDs.push_back(newIdentifier("clip"));
        const std::string kind = linked ? localized("Linked ") : std::string();
        const std::string label = placements.size() == 1
                                      ? localized("Duplicate ") + kind + localized("Clip")
                                      : localized("Duplicate ") + std::to_string(placements.size()) + " " + kind +
                                            localized("Clips");
        if (!document_.commit(label, "ui",
                             [&](std::uint64_t base) {
                                 return document_.engine().duplicateClips(placements, newIDs, linked, base);
                             }))
            return;
        // The copies become the selected clips, but only after the commit went through; a refused
        // one leaves the selection as it was.
        Selection next = document_.selection();
        next.clipIDs = std::set<std::string>(newIDs.begin(), newIDs.end());
        document_.setSelection(std::move(next));
        if (document_.clientEdit() == nullptr) document_.selectOnlyTrack(selectTrack);
        return;
    }

    // Clamping can cancel a move, such as dragging a clip on the first track further up without a
    // time shift. Comparing the final placements, not the requested shift, catches this and avoids
    // an empty commit.
    const bool unchanged = std::all_of(placements.begin(), placements.end(), [&](const ClipPlacement& placement) {
        if (const AudioClip* audio = document_.state().audioClip(placement.clipID))
            return audio->trackID == placement.trackID && audio->start == placement.start;
        if (const MidiClip* midi = document_.state().midiClip(placement.clipID))
            return midi->trackID == placement.trackID && midi->startTicks == placement.start;
        return true; // gone: not part of the test
    });
    if (unchanged) return;
    if (!document_.commit(counted("Move", placements.size()), "ui",
                         [&](std::uint64_t base) { return document_.engine().placeClips(placements, base); }))
        return;
    if (document_.clientEdit() == nullptr) document_.selectOnlyTrack(selectTrack);
}

std::vector<Clip> Clips::selectedClips() const {
    return document_.state().clipsAmong(document_.selection().clipIDs);
}

// Pulls the warp markers within the clip's range towards a grid of `step` ticks; `strength` 0
// leaves them in place and 1 puts them on the grid. False means that there was nothing to change
// or that the commit did not go through.
bool Clips::quantizeWarpMarkers(const std::string& clipID, std::int64_t step, double strength) {
    // A step of 0 would divide by zero below, and a non-finite strength would spoil the marker
    // ticks and their ordering.
    if (step <= 0 || !std::isfinite(strength)) return false;
    const AudioClip* found = document_.state().audioClip(clipID);
    if (found == nullptr || found->warp.size() < 2) return false;
    const AudioClip clip = *found;
    const MusicalClock& clock = document_.state().clock;
    // Marker ticks count from the anchor, the tick at which the source's frame 0 would sit.
    const double anchor = clock.ticksAtSample(double(clip.start - clip.sourceOffset));
    const double first = clock.ticksAtSample(double(clip.start));
    const double last = clock.ticksAtSample(double(clip.start + clip.length));
    const double grid = double(step);

    std::vector<WarpMarker> kept;
    for (WarpMarker marker : clip.warp) {
        if (marker.tick >= first - anchor && marker.tick <= last - anchor) {
            const double songTick = anchor + marker.tick;
            const double nearest = std::round(songTick / grid) * grid;
            marker.tick = songTick + strength * (nearest - songTick) - anchor;
        }
        // A marker that would land on or before an earlier one is dropped.
        if (kept.empty() || marker.tick > kept.back().tick) kept.push_back(marker);
    }
    // Runs after the dropping step: with grid 960 and full strength, song ticks 900 and 1000 both
    // go to 960 and only the first stays. Fewer than two remaining markers are not sent to the
    // engine.
    if (kept.size() < 2 || kept == clip.warp) return false;
    return document_.commit(localized("Quantize Warp Markers"), "ui",
                           [&](std::uint64_t base) { return document_.engine().setWarp(clipID, kept, base); });
}

void Clips::makeSelectionUnique() {
    // Only MIDI clips whose source is used by more than one clip qualify; selected audio clips and
    // unshared MIDI clips are passed over and not counted in the label.
    const auto linkedSources = linkedSourceIDs();
    std::vector<std::string> candidates;
    for (const auto& clip : document_.state().midiClips.notes())
        if (document_.selection().clipIDs.contains(clip.id) && linkedSources.contains(clip.sourceID))
            candidates.push_back(clip.id);
    if (candidates.empty()) return;
    const std::string label = candidates.size() == 1
                                  ? localized("Make Clip Unique")
                                  : localized("Make ") + std::to_string(candidates.size()) + localized(" Clips Unique");
    document_.commit(label, "ui",
                    [&](std::uint64_t base) { return document_.engine().makeClipsUnique(candidates, base); });
}

bool Clips::removeClips(const std::vector<std::string>& clipIDs) {
    if (clipIDs.empty()) return true;
    return document_.commit(counted("Delete", clipIDs.size()), "ui",
                           [&](std::uint64_t base) { return document_.engine().removeClips(clipIDs, base); });
}

void Clips::setClipsMuted(const std::vector<std::string>& clipIDs, bool muted) {
    // Only clips whose state differs are sent and counted: muting three clips of which one is
    // already muted is labelled as two. The set also folds repeated IDs.
    std::vector<std::string> changing;
    for (const auto& clip : document_.state().clipsAmong(std::set<std::string>(clipIDs.begin(), clipIDs.end())))
        if (clipMuted(clip) != muted) changing.push_back(clip.id());
    if (changing.empty()) return;
    document_.commit(counted(muted ? "Mute" : "Unmute", changing.size()), "ui",
                    [&](std::uint64_t base) { return document_.engine().setClipsMuted(changing, muted, base); });
}

// Returns the new clips' IDs, one for each given clip and in the same order, or an empty list when
// the commit fails.
std::vector<std::string> Clips::splitClips(const std::vector<std::string>& clipIDs, std::int64_t at) {
    std::vector<std::string> newIDs;
    for (std::size_t i = 0; i < clipIDs.size(); ++i) newIDs.push_back(newIdentifier("clip"));
    // The engine refuses the whole step unless the position lies inside every clip.
    if (!document_.commit(counted("Split", clipIDs.size()), "ui",
                         [&](std::uint64_t base) { return document_.engine().splitClips(clipIDs, newIDs, at, base); }))
        return {};
    return newIDs;
}

// Commits each file separately, so one refusal does not undo the others. The first file goes onto
// `target` if given; every other file gets a new track named after its file stem. All start at
// `at`, and the result is the number of files placed.
std::int64_t Clips::importDecoded(const std::vector<std::filesystem::path>& files,
                                  const std::optional<std::string>& target, std::int64_t at) {
    const std::optional<std::string> trackID = target; // outlives the refreshes below
    std::int64_t placed = 0;
    std::optional<std::string> toSelect;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        const std::string name = file.stem().string();
        const std::string label = localized("Import ") + name;
        bool ok = false;
        if (i == 0 && trackID) {
            ok = document_.commit(label, "ui", [&](std::uint64_t base) {
                return document_.engine().importAudio(file, *trackID, std::nullopt, at, base);
            });
            toSelect = trackID; // chosen by the caller, so selected even when refused
        } else {
            const std::string newTrack = newIdentifier("track");
            ok = document_.commit(label, "ui",
                                 [&](std::uint64_t base) {
                                     return document_.engine().importAudio(file, newTrack, name, at, base);
                                 });
            // Without a target, the first new track that was really created is selected, not the
            // last.
            if (ok && !toSelect) toSelect = newTrack;
        }
        // A refused file has shown its own warning; the others still go in.
        if (ok) ++placed;
    }
    if (toSelect) document_.selectOnlyTrack(*toSelect);
    if (placed >= 2) {
        std::string text = localized("Imported %lld files");
        // A translation without the placeholder is shown as it stands; 4 is the length of "%lld".
        if (const auto mark = text.find("%lld"); mark != std::string::npos) text.replace(mark, 4, std::to_string(placed));
        document_.show(text, Notice::Tone::info);
    }
    return placed;
}

// Counts the uses of each source over all MIDI clips of the document, not just the selected ones;
// two clips sharing a source make it linked.
std::set<std::string> Clips::linkedSourceIDs() const {
    std::map<std::string, int> uses;
    for (const auto& clip : document_.state().midiClips.notes()) ++uses[clip.sourceID];
    std::set<std::string> linked;
    for (const auto& [source, count] : uses)
        if (count > 1) linked.insert(source);
    return linked;
}

void Clips::resizeMidiClip(const std::string& clipID, std::int64_t startTicks, std::int64_t offsetTicks,
                           std::int64_t lengthTicks) {
    const MidiClip* current = document_.state().midiClip(clipID);
    if (current == nullptr) return;
    if (current->startTicks == startTicks && current->offsetTicks == offsetTicks && current->lengthTicks == lengthTicks)
        return;
    // The track is passed back unchanged, so a resize never moves the clip to another track. The
    // copy spares the lambda from reading through `current`.
    const std::string trackID = current->trackID;
    document_.commit(localized("Resize Clip"), "ui", [&](std::uint64_t base) {
        return document_.engine().updateMidiClip(clipID, trackID, startTicks, offsetTicks, lengthTicks, base);
    });
}

void Clips::trimAudioClip(const std::string& clipID, std::int64_t start, std::int64_t sourceOffset,
                          std::int64_t length) {
    const AudioClip* current = document_.state().audioClip(clipID);
    if (current == nullptr) return;
    // All three values must match to skip the commit: trimming the left edge, for instance, can
    // change start, offset and length together.
    if (current->start == start && current->sourceOffset == sourceOffset && current->length == length) return;
    document_.commit(localized("Trim Clip"), "ui",
                    [&](std::uint64_t base) {
                        return document_.engine().trimAudioClip(clipID, start, sourceOffset, length, base);
                    });
}

} // namespace quorl::studio
