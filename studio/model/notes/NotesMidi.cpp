/*
 * Creates MIDI clips, opens clips in the editor, and mutes or quantises notes. Commands without a
 * clip id work on the clip that `editorClip` looks up afresh from the document's state.
 * `toggleNotesMuted` and `quantizeSelectedNotes` only decide what to ask for; `setNotesMuted` and
 * `quantizeNotes` do the work and commit it. Both collect just the notes that would change, and
 * make no step when there are none.
 */
#include "studio/model/notes/Notes.h"

#include "studio/model/document/Document.h"

#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {
namespace {

// Rounds to the nearest whole number, halves away from zero.
double nearest(double value) { return std::round(value); }

// The whole number in a tick count; none when it is no number or does not fit one.
std::optional<std::int64_t> toTicks(double value) {
    // 2^63 is the first double past the signed 64-bit range.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return std::nullopt;
    // The range test has to come first: converting a double that doesn't fit the integer type is
    // undefined in C++. The conversion itself drops any fraction.
    return std::int64_t(value);
}

} // namespace

std::optional<MidiClip> Notes::editorClip() const {
    if (!document_.editorClipID()) return std::nullopt;
    // Returning a copy lets callers go on using the clip inside and after a commit. An audio clip
    // open in the editor gives none, since only MIDI clips are looked up.
    if (const MidiClip* clip = document_.state().midiClip(*document_.editorClipID())) return *clip;
    return std::nullopt;
}

std::optional<std::string> Notes::createMidiClip(const std::string& target, std::int64_t startTicks,
                                                 std::optional<std::int64_t> lengthTicks, bool openInEditor) {
    const std::string trackID = target; // outlives the refresh
    const Track* track = document_.state().track(trackID);
    if (track == nullptr || track->kind == TrackKind::bus) return std::nullopt;
    const std::string clipID = newIdentifier("clip", IdentifierCase::upper);
    // The default length is two bars counted in the signature's own beats: 6/8 gives 2 * 6
    // eighths. Holding both numbers to at least 1 avoids an empty clip and a division by zero.
    const MusicalClock& clock = document_.state().clock;
    // Two bars of the time signature as it is, whatever the start tick.
    const std::int64_t length =
        lengthTicks ? *lengthTicks
                    : 2 * std::int64_t(std::max(clock.numerator(), 1)) *
                          (MusicalClock::ticksPerWhole / std::int64_t(std::max(clock.denominator(), 1)));
    if (!document_.commit(localized("New MIDI Clip"), "ui", [&](std::uint64_t base) {
            const std::string sourceID = newIdentifier("midi-source", IdentifierCase::upper);
            return document_.engine().createMidiClip(trackID, clipID, sourceID, startTicks, length, base);
        }))
        return std::nullopt;
    if (openInEditor) {
        Selection next = document_.selection();
        next.clipIDs = {clipID};
        next.trackIDs = {trackID};
        next.primaryTrackID = trackID;
        document_.setSelection(std::move(next));
        // This must follow the commit: `openEditor` looks the id up in the document's state and
        // does nothing when it isn't there.
        openEditor(clipID);
    }
    return clipID;
}

void Notes::setNotesMuted(const std::vector<std::string>& noteIDs, bool muted,
                          const std::optional<std::string>& clipID) {
    std::optional<MidiClip> clip;
    if (clipID)
        if (const MidiClip* named = document_.state().midiClip(*clipID)) clip = *named;
    // An id that names no MIDI clip also ends up here, and the open clip is used instead.
    if (!clip) clip = editorClip();
    if (!clip) return;
    // Only notes whose state differs are sent, and the label counts those: five ids with two
    // already muted read "Mute 3 Notes".
    std::vector<std::string> changing;
    if (const MidiSource* source = document_.state().midiSource(clip->sourceID))
        for (const auto& note : source->notes.notes())
            if (note.muted != muted && std::find(noteIDs.begin(), noteIDs.end(), note.id) != noteIDs.end())
                changing.push_back(note.id);
    if (changing.empty()) return;
    const std::string label =
        localized(muted ? "Mute " : "Unmute ") +
        (changing.size() == 1 ? localized("Note") : std::to_string(changing.size()) + localized(" Notes"));
    document_.commit(label, "ui", [&](std::uint64_t base) {
        return document_.engine().setNotesMuted(clip->sourceID, changing, muted, base);
    });
}

void Notes::toggleNotesMuted(const std::vector<std::string>& noteIDs) {
    const auto clip = editorClip();
    if (!clip) return;
    // One unmuted note among the ids is enough to mute them all, so a mixed group is first muted
    // as a whole and unmuted by the next toggle.
    bool anyPlaying = false;
    if (const MidiSource* source = document_.state().midiSource(clip->sourceID))
        for (const auto& note : source->notes.notes())
            if (!note.muted && std::find(noteIDs.begin(), noteIDs.end(), note.id) != noteIDs.end()) anyPlaying = true;
    setNotesMuted(noteIDs, anyPlaying);
}

bool Notes::quantizeNotes(const std::string& clipID, const std::optional<std::set<std::string>>& noteIDs,
                          std::int64_t step, double strength, bool ends, const std::string& label) {
    // A step of zero would divide by zero below, and a strength that isn't finite would spoil
    // every position.
    if (step <= 0 || !std::isfinite(strength)) return false;
    const MidiClip* found = document_.state().midiClip(clipID);
    const MidiSource* source = found != nullptr ? document_.state().midiSource(found->sourceID) : nullptr;
    if (source == nullptr) return false;
    // `found` points into the document's state, so the step gets its own copy of the id.
    const std::string sourceID = found->sourceID;
    // The grid starts at the song's tick 0: the song tick of the source's tick 0 is the origin.
    const std::int64_t origin = found->startTicks - found->offsetTicks;
    const double grid = double(step);
    // With `ends`, this is the shortest length a note may get: step 240 at strength 0.5 gives 120
    // ticks, and strength 0 still leaves one.
    const auto minimumLength = toTicks(std::trunc(strength * grid));
    const std::int64_t shortest = std::max<std::int64_t>(1, minimumLength.value_or(1));
    // Moves a tick by `strength` of its distance to the nearest grid line: tick 250 on a grid of
    // 240 at strength 0.5 goes to 250 - 5 = 245.
    const auto quantized = [&](std::int64_t songTick) {
        const double at = double(songTick);
        return toTicks(nearest(at + strength * (nearest(at / grid) * grid - at)));
    };

    std::vector<NoteWrite> writes;
    for (const auto& note : source->notes.notes()) {
        if (noteIDs && !noteIDs->contains(note.id)) continue;
        const auto start = quantized(note.start + origin);
        if (!start) return false; // cannot arise inside a project: no step
        // Back to source ticks, not before 0. With origin 1000, step 240 and full strength, a note
        // at 50 is song tick 1050, snaps to 960 and would land at -40, so it starts at 0.
        const std::int64_t newStart = std::max<std::int64_t>(*start - origin, 0);
        std::int64_t newEnd = newStart + note.length;
        if (ends) {
            const auto end = quantized(note.start + note.length + origin);
            if (!end) return false;
            // Start and end can snap to the same line: a note from 0 to 100 on a grid of 240 has
            // both at 0, and this gives it 240 ticks at full strength.
            newEnd = std::max(newStart + shortest, *end - origin);
        }
        if (newStart == note.start && newEnd == note.start + note.length) continue;
        writes.push_back(NoteWrite{note.id, note.pitch, note.velocity, newStart, newEnd - newStart, std::nullopt});
    }
    if (writes.empty()) return false;
    return document_.commit(
            label, "ui", [&](std::uint64_t base) { return document_.engine().writeNotes(sourceID, writes, {}, base); });
}

void Notes::quantizeSelectedNotes() {
    const auto clip = editorClip();
    if (!clip) return;
    const std::int64_t step = ticks(document_.grid(), document_.state().clock).value_or(MusicalClock::ticksPerDivision);
    // Left unset, this means every note; an empty set would mean none, so it is created only when
    // something is selected.
    std::optional<std::set<std::string>> notes;
    const auto selected = selectedNotes();
    if (!selected.empty()) {
        notes.emplace();
        for (const auto& note : selected) notes->insert(note.id);
    }
    quantizeNotes(clip->id, notes, step, 1.0, false, localized("Quantize"));
}

void Notes::openEditor(const std::string& clipID) {
    const MidiClip* midi = document_.state().midiClip(clipID);
    if (document_.state().audioClip(clipID) == nullptr && midi == nullptr) return;
    document_.showInEditor(clipID);
    Selection next = document_.selection();
    // The selected note ids refer to the clip edited before, so they are dropped while selected
    // clips and tracks stay.
    next.noteIDs.clear();
    document_.setSelection(std::move(next));
    document_.setLowerPanel(LowerPanel::editor);
}

} // namespace quorl::studio
