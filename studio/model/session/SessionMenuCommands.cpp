/*
 * Carries out menu commands on whatever is selected. Focus and selection choose the target, in the
 * order notes, clips, tracks, and most of the work goes to notes(), clips(), tracks() and
 * transport(). Deleting clips and nudging notes instead go through commit, which hands the engine
 * call a base number. Where a command updates the selection or reports a deletion, it does so only
 * after the edit succeeded, so a refused edit leaves both alone. Audio clips are placed in frames
 * and MIDI in ticks, so state_.clock converts before the two are compared.
 */
#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

namespace {

// A clip's span in frames, a MIDI clip's through the tempo map.
FrameRange spanOf(const Clip& clip, const MusicalClock& clock) {
    // The end is exclusive: start 1000 and length 4000 give 1000 to 5000. A clip that is not audio
    // must be MIDI, since the next line dereferences it unchecked.
    if (const AudioClip* audio = clip.audio()) return {audio->start, audio->start + audio->length};
    const MidiClip& midi = *clip.midi();
    const std::int64_t start = clock.samplesForTicks(midi.startTicks);
    // Converts the end tick itself rather than the length, because the same number of ticks lasts
    // longer or shorter depending on where it falls among tempo changes.
    return {start, clock.samplesForTicks(midi.startTicks + midi.lengthTicks)};
}

// Returns a reference into the clip's data, so it must not outlive the clip.
const std::string& trackOf(const Clip& clip) { return clip.audio() ? clip.audio()->trackID : clip.midi()->trackID; }

// Expects the untranslated verb, as it does the lookup itself. Untranslated, "Delete" gives
// "Delete Clip" for 1 and "Delete 3 Clips" for 3.
std::string countedClips(const std::string& verb, std::size_t count) {
    if (count == 1) return localized(verb) + localized(" Clip");
    return localized(verb) + " " + std::to_string(count) + localized(" Clips");
}

} // namespace

void Session::toggleRecording() {
    if (transport_.isRecording()) {
        transport().stopRecording();
        return;
    }
    // While playing, recording starts at once whatever the preference says; standby only matters
    // when the transport is stopped.
    if (transportClock_.isPlaying() || services_.preferences.recordButton() != Preferences::RecordButton::standby) {
        transport().startRecording();
        return;
    }
    transport_.setRecordStandby(!transport_.recordStandby());
    // Reads the flag back after the flip, so the hint appears on switching standby on, not off.
    if (transport_.recordStandby() && armedTrackIDs_.empty() && !services_.preferences.boolean("pref.autoArmSelectedTrack"))
        show(localized("Record is armed. Arm a track (R on its header), then press Play."), Notice::Tone::info);
}

void Session::moveByBars(std::int64_t bars) {
    const MusicalClock& clock = state_.clock;
    // Bar length in ticks: 6/8 gives six eighths of ticksPerWhole. The lower limits of 1 prevent a
    // division by zero here and a zero bar length in the next step.
    const std::int64_t bar = std::int64_t(std::max(clock.numerator(), 1)) *
                             (MusicalClock::ticksPerWhole / std::int64_t(std::max(clock.denominator(), 1)));
    // Snaps to the nearest bar line before moving. From 3.4 bars, one forward lands on 4; from 3.6
    // it lands on 5.
    const double at = std::round(double(clock.ticksForSamples(transportClock_.position())) / double(bar));
    // Stops at the project start: from bar 1, three back gives -2, which becomes 0.
    const std::int64_t target = std::max<std::int64_t>(std::int64_t(at) + bars, 0);
    transport().seek(clock.samplesForTicks(target * bar));
}

void Session::deleteSelection() {
    if (focus_ == EditingFocus::pianoRoll && !selection_.noteIDs.empty()) {
        notes().deleteSelectedNotes();
        return;
    }
    if (!selection_.clipIDs.empty()) {
        // A copy, because the ids and their count are still needed after the selection is cleared.
        const std::vector<std::string> clipIDs(selection_.clipIDs.begin(), selection_.clipIDs.end());
        if (!commit(countedClips("Delete", clipIDs.size()), "ui",
                    [&](std::uint64_t base) { return engine_->removeClips(clipIDs, base); }))
            return;
        Selection next = selection_;
        // Only the clips leave the selection; selected tracks stay selected.
        next.clipIDs.clear();
        setSelection(std::move(next));
        show(clipIDs.size() == 1 ? localized("Deleted a clip")
                                 : localized("Deleted ") + std::to_string(clipIDs.size()) + localized(" clips"),
             Notice::Tone::info, true);
        return;
    }
    if (!selection_.trackIDs.empty()) requestTrackDeletion();
}

void Session::duplicateSelection(bool linked) {
    // The linked flag has no effect on notes.
    if (focus_ == EditingFocus::pianoRoll && !selection_.noteIDs.empty()) {
        notes().duplicateSelectedNotes();
        return;
    }
    clips().repeatSelection(1, linked);
}

// Accepts a whole number from 1 to RepeatPattern::maximumCopies. " +8 " is trimmed, loses its plus
// and gives 8; "4x", "3.5", "0" and "+-5" give std::nullopt.
std::optional<int> Session::repeatCountEntry(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    const char* begin = text.data() + first;
    const char* end = text.data() + last;
    if (begin != end && *begin == '+') ++begin; // from_chars takes a minus sign but no plus
    // The emptiness test must come first, since begin may not be read when it equals end.
    if (begin == end || *begin == '+') return std::nullopt;
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // stop must reach end, or "4x" would pass as 4. A number too large for long long arrives as an
    // error, and the range check precedes the narrowing to int.
    if (error != std::errc() || stop != end || value < 1 || value > RepeatPattern::maximumCopies) return std::nullopt;
    return int(value);
}

void Session::promptRepeat(bool linked) {
    // Checked before asking, so the prompt never opens when there is nothing to repeat.
    if (!clips().repeatPattern()) return;
    Prompter::TextRequest request;
    request.title = localized(linked ? "Repeat as linked copies" : "Repeat the selection");
    request.text = std::string(1, '3'); // a literal here trips a false -Wrestrict in g++ 12
    request.buttons = {localized("Repeat"), localized("Cancel")};
    // The range in this text is fixed, while repeatCountEntry checks against
    // RepeatPattern::maximumCopies; a new limit has to be changed in both places.
    request.message = localized("How many copies, one after another (1\u201364)?");
    const auto entered = services_.prompter.askText(request);
    if (!entered) return;
    if (const auto count = repeatCountEntry(*entered)) clips().repeatSelection(*count, linked);
}

bool Session::selectionHasLinkedClips() const {
    const auto linked = clips().linkedSourceIDs();
    if (linked.empty()) return false;
    // notes() is the collection's accessor and yields MIDI clips here, tracks or devices
    // elsewhere. One selected clip with a linked source is enough.
    for (const auto& clip : state_.midiClips.notes())
        if (selection_.clipIDs.contains(clip.id) && linked.contains(clip.sourceID)) return true;
    return false;
}

void Session::splitAtPlayhead() {
    const std::int64_t at = transportClock_.position();
    const MusicalClock& clock = state_.clock;
    const auto inside = [&](const Clip& clip) {
        const FrameRange span = spanOf(clip, clock);
        // Strict on both sides, because a cut on an edge would leave an empty piece: for 1000 to
        // 5000, 1001 counts as inside but 1000 and 5000 do not.
        return span.start < at && at < span.end;
    };
    std::vector<std::string> targets;
    for (const auto& clip : clips().selectedClips())
        if (inside(clip)) targets.push_back(clip.id());
    // Clips on the selected tracks are tried only if no selected clip lies under the playhead.
    if (targets.empty())
        for (const auto& clip : state_.allClips())
            if (selection_.trackIDs.contains(trackOf(clip)) && inside(clip)) targets.push_back(clip.id());
    if (targets.empty()) {
        show(localized("Place the playhead inside a clip to split it"), Notice::Tone::info);
        return;
    }
    const auto made = clips().splitClips(targets, at);
    if (made.empty()) return;
    Selection next = selection_;
    // Selects the split clips and the new pieces together; clips selected before but not split
    // drop out.
    next.clipIDs = std::set<std::string>(targets.begin(), targets.end());
    next.clipIDs.insert(made.begin(), made.end());
    setSelection(std::move(next));
}

void Session::groupSelectedTracks() {
    std::vector<std::string> trackIDs(selection_.trackIDs.begin(), selection_.trackIDs.end());
    // The primary track stands in only when no track is selected.
    if (trackIDs.empty() && selection_.primaryTrackID) trackIDs.push_back(*selection_.primaryTrackID);
    tracks().groupIntoBus(trackIDs);
}

// An explicit list takes precedence over the selection, and an empty one ends the command without
// a prompt.
void Session::requestTrackDeletion(const std::optional<std::vector<std::string>>& given) {
    std::vector<std::string> trackIDs;
    if (given) {
        trackIDs = *given;
    } else {
        // Walking the project's tracks gives project order and drops selected ids that no longer
        // exist.
        for (const auto& track : state_.tracks.notes())
            if (selection_.trackIDs.contains(track.id)) trackIDs.push_back(track.id);
    }
    if (trackIDs.empty()) return;
    // Hides the clips() method for the rest of this function.
    std::size_t clips = 0;
    std::size_t devices = 0;
    std::vector<std::string> names;
    for (const auto& id : trackIDs) {
        clips += state_.clipsOn(id).size();
        // Ids from the caller may have no track, so names can be shorter than trackIDs; the texts
        // below fall back to a generic word.
        if (const Track* track = state_.track(id)) names.push_back(track->name);
    }
    for (const auto& device : state_.processors.notes())
        if (std::find(trackIDs.begin(), trackIDs.end(), device.trackID) != trackIDs.end()) ++devices;
    const bool one = trackIDs.size() == 1;
    // Two clips and one device give "2 clips and 1 device"; a zero count is left out, and with
    // both zero the phrase stays empty.
    std::string phrase;
    const std::string clipsWord = clips == 1 ? localized("1 clip") : std::to_string(clips) + localized(" clips");
    const std::string devicesWord =
        devices == 1 ? localized("1 device") : std::to_string(devices) + localized(" devices");
    if (clips > 0 && devices > 0)
        phrase = clipsWord + localized(" and ") + devicesWord;
    else if (clips > 0)
        phrase = clipsWord;
    else if (devices > 0)
        phrase = devicesWord;
    const std::string detail = phrase.empty() ? localized("You can undo this.") : trackDeletionDetail(phrase, one);
    const std::string title =
        one ? localized("Delete \u201C") + (names.empty() ? localized("Track") : names.front()) + localized("\u201D?")
            : localized("Delete ") + std::to_string(trackIDs.size()) + localized(" tracks?");
    if (!confirmDeletion(title, detail, localized("Delete"))) return;
    // A refused removal has shown its own warning; a "Deleted" notice would replace it and offer
    // to undo whatever step came before.
    if (!tracks().removeTracks(trackIDs)) return;
    // Uses the names gathered before the removal, as the tracks can no longer be looked up
    // afterwards.
    show(one ? localized("Deleted \u201C") + (names.empty() ? localized("track") : names.front()) + localized("\u201D")
             : localized("Deleted ") + std::to_string(trackIDs.size()) + localized(" tracks"),
         Notice::Tone::info, true);
}

void Session::loopSelection() {
    std::optional<FrameRange> range;
    for (const auto& clip : clips().selectedClips()) {
        const FrameRange span = spanOf(clip, state_.clock);
        // Grows to enclose the clips, gaps included: 100 to 300 and 500 to 900 loop 100 to 900.
        range = range ? FrameRange{std::min(range->start, span.start), std::max(range->end, span.end)} : span;
    }
    if (!range) return;
    // The engine plays no loop this short; switching on the old range would loop a region
    // nobody chose.
    if (range->end - range->start < transport().shortestLoop) return;
    transport().setLoop(range, true);
}

void Session::toggleMuteSelected(bool tracksOnly) {
    if (!tracksOnly) {
        if (focus_ == EditingFocus::pianoRoll && !selection_.noteIDs.empty()) {
            notes().toggleNotesMuted(std::vector<std::string>(selection_.noteIDs.begin(), selection_.noteIDs.end()));
            return;
        }
        // With the mixer focused, the command goes to the tracks even if clips are selected.
        if (focus_ != EditingFocus::mixer && !selection_.clipIDs.empty()) {
            clips().toggleClipsMuted(std::vector<std::string>(selection_.clipIDs.begin(), selection_.clipIDs.end()));
            return;
        }
    }
    const auto trackIDs = selectedTrackIDs();
    if (trackIDs.empty()) return;
    tracks().toggleMute(trackIDs);
}

void Session::nudgeSelectedNotes(int semitones, std::int64_t ticks) {
    // The local list hides the method of the same name, hence this-> here and below.
    const auto notes = this->notes().selectedNotes();
    if (notes.empty()) return;
    const auto clip = this->notes().editorClip();
    if (!clip) return;
    std::vector<NoteWrite> upserts;
    for (const auto& note : notes) {
        NoteWrite write{note.id, note.pitch, note.velocity, note.start, note.length, std::nullopt};
        // Added in long long so a large step cannot overflow int. Notes are limited one by one:
        // 120 and 126 raised by 12 both end at 127.
        write.pitch = int(std::clamp<long long>(static_cast<long long>(note.pitch) + semitones, 0, 127));
        std::int64_t start = 0;
        // A sum beyond 64 bits would be undefined behaviour in plain arithmetic; here a forward
        // overflow settles on the largest value.
        if (__builtin_add_overflow(note.start, ticks, &start)) start = ticks > 0 ? INT64_MAX : 0;
        // A start of 100 moved by -240 gives -140 and is held at 0; the length is not shortened.
        write.start = std::max<std::int64_t>(start, 0);
        write.velocity = std::clamp(note.velocity, 1, 127);
        write.length = std::max<std::int64_t>(note.length, 1);
        upserts.push_back(std::move(write));
    }
    // The notes are written to the clip's source, not to the clip's own id.
    const std::string sourceID = clip->sourceID;
    commit(localized(semitones != 0 ? "Transpose" : "Nudge Notes"), "ui",
           [&](std::uint64_t base) { return engine_->writeNotes(sourceID, upserts, {}, base); });
}

// contents must be translated already and not empty; the caller uses a shorter sentence when there
// is nothing to list.
std::string Session::trackDeletionDetail(const std::string& contents, bool oneTrack) {
    return localized(oneTrack ? "Its " : "Their ") + contents + localized(" will be deleted too. You can undo this.");
}

} // namespace quorl::studio
