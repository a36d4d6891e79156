/*
 * Edits the notes of the clip open in the editor and keeps the length and velocity for the next
 * drawn note. An edit reads the notes from the document's state, builds the list to write or
 * remove, and passes it to the engine inside one `commit`. Adding, duplicating and deleting change
 * the selection only after that commit succeeds. Auditioning takes another path: it calls the
 * engine directly, without a step, and keeps its pending releases in `auditionReleases_`.
 */
#include "studio/model/notes/Notes.h"

#include "studio/model/document/Document.h"

#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/document/ObservedField.h"

#include <algorithm>

namespace quorl::studio {
namespace {

// What a note can be: pitch 0-127, velocity 1-127, start 0 or later, one tick or longer.
void holdToNoteRanges(NoteWrite& write) {
    // Values past an edge move to that edge instead of being refused: velocity 10 lowered by 30
    // gives -20 and is written as 1. The floor is 1 because a MIDI note-on with velocity 0 means
    // note-off.
    write.pitch = std::clamp(write.pitch, 0, 127);
    write.velocity = std::clamp(write.velocity, 1, 127);
    write.start = std::max<std::int64_t>(write.start, 0);
    write.length = std::max<std::int64_t>(write.length, 1);
}

} // namespace

// ---------------------------------------------------------------- observed fields

void Notes::setNoteLength(std::int64_t value) {
    assignObserved(*this, noteLength_, value, &Notes::noteLengthChanged);
}
void Notes::setNoteVelocity(std::int64_t value) {
    assignObserved(*this, noteVelocity_, value, &Notes::noteVelocityChanged);
}
void Notes::setPitchAnalyses(std::map<std::string, PitchAnalysis> value) {
    assignObserved(*this, pitchAnalyses_, std::move(value), &Notes::pitchAnalysesChanged);
}

void Notes::remember(const MidiNote& note) {
    // Going through the setters lets each field that changes send its own signal, so remembering a
    // note with only a new velocity leaves `noteLengthChanged` silent.
    setNoteLength(note.length);
    setNoteVelocity(note.velocity);
}

// ---------------------------------------------------------------- notes

std::vector<MidiNote> Notes::editorNotes() const {
    const auto clip = editorClip();
    if (!clip) return {};
    const MidiSource* source = document_.state().midiSource(clip->sourceID);
    // The list is copied out of the source, so callers can keep it across a later step.
    return source != nullptr ? std::vector<MidiNote>(source->notes.notes()) : std::vector<MidiNote>{};
}

std::vector<int> Notes::editorControllers() const {
    std::vector<int> numbers;
    const auto clip = editorClip();
    if (!clip) return numbers;
    if (const MidiSource* source = document_.state().midiSource(clip->sourceID))
        for (const auto& [number, points] : source->controllers) numbers.push_back(number);
    return numbers; // the map keeps them ascending
}

std::optional<std::string> Notes::addNote(int pitch, std::int64_t atSourceTick, std::optional<std::int64_t> length,
                                          std::optional<int> velocity) {
    NoteWrite note;
    // The id is made here, ahead of the step, because the selection and the return value both need
    // it afterwards.
    note.id = newIdentifier("note");
    note.pitch = pitch;
    // The limits apply to a given velocity and to the stored default alike: 200 becomes 127, 0
    // becomes 1.
    note.velocity = std::clamp(velocity.value_or(int(noteVelocity())), 1, 127);
    note.length = std::max<std::int64_t>(length.value_or(noteLength()), 1);
    note.start = std::max<std::int64_t>(atSourceTick, 0);
    const auto clip = editorClip();
    if (!clip) return std::nullopt;
    if (!document_.commit(localized("Add Note"), "ui", [&](std::uint64_t base) {
            return document_.engine().writeNotes(clip->sourceID, {note}, {}, base);
        }))
        return std::nullopt;
    // The selection is read after the commit, so the change builds on what the document holds
    // then; clips and tracks in it stay as they are.
    Selection next = document_.selection();
    next.noteIDs = {note.id};
    document_.setSelection(std::move(next));
    return note.id;
}

void Notes::duplicateSelectedNotes() {
    const auto selected = selectedNotes();
    if (selected.empty()) return;
    // The selected notes come in the clip's order, so the scan doesn't rely on the first one
    // starting earliest or the last one ending last.
    std::int64_t first = selected.front().start;
    std::int64_t last = selected.front().start + selected.front().length;
    for (const auto& note : selected) {
        first = std::min(first, note.start);
        last = std::max(last, note.start + note.length);
    }
    // The offset is the span rounded up to whole steps. With a step of 240, a span of 500 gives
    // (500 + 239) / 240 = 3 steps, so 720; a span of 480 gives exactly 480, and the copies start
    // where the originals end.
    const std::int64_t span = last - first;
    // A grid that yields no tick count falls back to one beat of the time signature; the
    // denominator is held to 1 or more so the division can't be by zero.
    const std::int64_t step = ticks(document_.grid(), document_.state().clock)
                                      .value_or(MusicalClock::ticksPerWhole /
                                                std::max<std::int64_t>(document_.state().clock.denominator(), 1));
    // Whole grid steps past the span, and at least one.
    const std::int64_t offset = std::max(step * ((span + step - 1) / step), step);
    // Fresh ids make these new notes beside the originals, and one shared offset keeps their
    // spacing to each other.
    std::vector<NoteWrite> copies;
    copies.reserve(selected.size());
    for (const auto& note : selected)
        copies.push_back(NoteWrite{newIdentifier("note"), note.pitch, note.velocity, note.start + offset, note.length,
                                   note.bend});
    const auto clip = editorClip();
    if (!clip) return;
    if (!document_.commit(localized("Duplicate Notes"), "ui", [&](std::uint64_t base) {
            return document_.engine().writeNotes(clip->sourceID, copies, {}, base);
        }))
        return;
    Selection next = document_.selection();
    next.noteIDs.clear();
    for (const auto& copy : copies) next.noteIDs.insert(copy.id);
    document_.setSelection(std::move(next));
}

void Notes::deleteSelectedNotes() {
    // Copied out of the selection because the count is still needed for the notice after the
    // selection has been cleared.
    const std::vector<std::string> ids(document_.selection().noteIDs.begin(), document_.selection().noteIDs.end());
    if (ids.empty()) return;
    const std::string label = ids.size() == 1 ? localized("Delete Note")
                                              : localized("Delete ") + std::to_string(ids.size()) + localized(" Notes");
    const auto clip = editorClip();
    if (!clip) return;
    if (!document_.commit(label, "ui", [&](std::uint64_t base) {
            return document_.engine().writeNotes(clip->sourceID, {}, ids, base);
        }))
        return;
    Selection next = document_.selection();
    next.noteIDs.clear();
    document_.setSelection(std::move(next));
    document_.show(ids.size() == 1 ? localized("Deleted a note")
                                  : localized("Deleted ") + std::to_string(ids.size()) + localized(" notes"),
                  Notice::Tone::info, true);
}

void Notes::transformSelectedNotes(const std::string& label, const std::function<void(NoteWrite&)>& transform) {
    std::vector<NoteWrite> writes;
    for (const auto& note : selectedNotes()) {
        // Keeping the note's id makes this a rewrite of that note. The last field, the bend, stays
        // empty unless `transform` fills it.
        NoteWrite write{note.id, note.pitch, note.velocity, note.start, note.length, std::nullopt};
        if (transform) transform(write);
        // The limits are applied after the callback, so a transform may overshoot: a start of 100
        // moved by -240 becomes -140 and is written as 0, with the length unchanged.
        holdToNoteRanges(write);
        writes.push_back(std::move(write));
    }
    const auto clip = editorClip();
    if (!clip || writes.empty()) return;
    const std::string stepLabel = label; // callers may pass a text the refresh frees
    document_.commit(stepLabel, "ui",
                    [&](std::uint64_t base) { return document_.engine().writeNotes(clip->sourceID, writes, {}, base); });
}

void Notes::auditionNote(int pitch, int velocity, bool on) {
    const auto clip = editorClip();
    if (!clip) return;
    const int held = std::clamp(pitch, 0, 255);
    const int strength = on ? std::clamp(velocity, 0, 255) : 0;
    // The key uses the clamped pitch, so a strike and a release given the same pitch out of range
    // still meet at one entry. The track is part of it, so the same pitch on two tracks has two
    // separate waits.
    const auto key = std::make_pair(clip->trackID, held);
    document_.engine().audition(clip->trackID, held, strength, on, 0);
    if (!on) {
        // The caller's release is the note's end: the pending one would cut a later strike.
        auditionReleases_.erase(key);
        return;
    }
    // One pending release per track and pitch: striking again restarts the wait.
    auditionReleases_[key] =
            Timer(document_.services().timers, document_.services().timers.singleShot(auditionHold, [this, key] {
                // The timer dies with the session, so `this` is alive whenever this runs.
                const auto [trackID, note] = key;
                auditionReleases_.erase(key);
                document_.engine().audition(trackID, note, 0, false, 0);
            }));
}

bool Notes::writeNotes(const std::string& sourceID, const std::vector<NoteWrite>& upserts,
                       const std::vector<std::string>& removals, const std::string& label) {
    // Unlike the editing commands, this takes any source id, passes the values on unclamped and
    // leaves the selection alone.
    return document_.commit(label, "ui", [&](std::uint64_t base) {
        return document_.engine().writeNotes(sourceID, upserts, removals, base);
    });
}

std::vector<MidiNote> Notes::selectedNotes() const {
    std::vector<MidiNote> selected;
    if (!document_.editorClipID()) return selected;
    const MidiClip* clip = document_.state().midiClip(*document_.editorClipID());
    const MidiSource* source = clip != nullptr ? document_.state().midiSource(clip->sourceID) : nullptr;
    if (source == nullptr) return selected;
    // Walking the source's notes, not the selected ids, gives the clip's order and passes over ids
    // that belong to no note in this clip.
    for (const auto& note : source->notes.notes())
        if (document_.selection().noteIDs.contains(note.id)) selected.push_back(note);
    return selected;
}

void Notes::selectAllNotes() {
    // Only the note part is rebuilt, so selected clips and tracks survive. With no MIDI clip open,
    // the result is an empty note selection.
    Selection next = document_.selection();
    next.noteIDs.clear();
    if (document_.editorClipID())
        if (const MidiClip* clip = document_.state().midiClip(*document_.editorClipID()))
            if (const MidiSource* source = document_.state().midiSource(clip->sourceID))
                for (const auto& note : source->notes.notes()) next.noteIDs.insert(note.id);
    document_.setSelection(std::move(next));
}

} // namespace quorl::studio
