/*
 * Stores glides between notes as bend points on a single note. Sliding merges a selected note with
 * the one it glides into: the first is rewritten with the second's bend and end, and the second is
 * removed in the same commit. Replacing one note's bend and clearing bends take the same path:
 * NoteWrite values are built from the clip open in the editor and handed to the engine's
 * writeNotes inside document_.commit. Bend ticks count from the start of their note.
 */
#include "studio/model/notes/Notes.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"

#include <algorithm>
#include <map>

namespace quorl::studio {

namespace {

constexpr std::int64_t kLongestSlide = 240; // a sixteenth note
// Semitones either side of the note's own pitch: a glide from 20 to 80 ends at +48 instead of +60.
constexpr double kBendRange = 48.0;

double heldBend(double semitones) { return std::clamp(semitones, -kBendRange, kBendRange); }

NoteWrite writeOf(const MidiNote& note, std::vector<PitchPoint> bend) {
    return NoteWrite{note.id, note.pitch, note.velocity, note.start, note.length, std::move(bend)};
}

} // namespace

void Notes::slideSelectionIntoNextNotes() {
    const auto clip = editorClip();
    const MidiSource* source = clip ? document_.state().midiSource(clip->sourceID) : nullptr;
    std::vector<MidiNote> notes;
    if (source != nullptr) notes.assign(source->notes.notes().begin(), source->notes.notes().end());
    // The target search relies on this order to stop early. The vector must not change afterwards,
    // as target points into it.
    std::stable_sort(notes.begin(), notes.end(), [](const MidiNote& a, const MidiNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    const std::int64_t beat =
            MusicalClock::ticksPerWhole / std::max<std::int64_t>(document_.state().clock.denominator(), 1);

    std::map<std::string, NoteWrite> rewritten;
    std::vector<std::string> order; // sliding notes in the order they were found
    std::set<std::string> targets;
    for (const MidiNote& note : notes) {
        // A note already merged into an earlier one can't slide itself: with A, B and C selected
        // in a row, A takes B, B is skipped and C looks for its own next note. Targets start later
        // than their slider, so no id is both rewritten and removed.
        if (!document_.selection().noteIDs.contains(note.id) || targets.contains(note.id)) continue;
        const std::int64_t limit = note.start + note.length + beat;
        const MidiNote* target = nullptr;
        for (const MidiNote& other : notes) {
            if (&other == &note || targets.contains(other.id)) continue;
            // Notes of the same chord are no targets; an overlapping note is, and so is one
            // starting up to a beat after this note ends.
            if (other.start <= note.start || other.start > limit) continue;
            if (target == nullptr) {
                target = &other;
            } else if (other.start == target->start) {
                // Of notes starting together, the first at another pitch: the glide goes somewhere.
                if (target->pitch == note.pitch && other.pitch != note.pitch) target = &other;
            } else {
                break; // sorted by start: no later candidate starts as early
            }
        }
        if (target == nullptr) continue;
        const std::int64_t offset = target->start - note.start;
        const double interval = double(target->pitch - note.pitch);
        // The glide ends on the target's start and lasts at most kLongestSlide: an offset of 960
        // starts it at 720, an offset of 100 at 0.
        const std::int64_t slideStart = offset - std::min(offset, kLongestSlide);
        std::vector<PitchPoint> bend;
        for (const auto& point : note.bend)
            if (point.tick < slideStart) bend.push_back({point.tick, heldBend(point.semitones), 0.0});
        bend.push_back({slideStart, heldBend(note.bendAt(slideStart)), 0.0});
        bend.push_back({offset, heldBend(interval), 0.0});
        // The target's bend is relative to its own pitch and start, so both shift: with a target 4
        // semitones up at offset 960, its point (120, 1) becomes (1080, 5).
        for (const auto& point : target->bend)
            bend.push_back({point.tick + offset, heldBend(point.semitones + interval), 0.0});
        NoteWrite write = writeOf(note, std::move(bend));
        write.length = std::max(note.length, offset + target->length);
        rewritten.emplace(note.id, std::move(write));
        order.push_back(note.id);
        targets.insert(target->id);
    }
    // Also reached without an open clip or its source, since notes is then empty.
    if (rewritten.empty()) {
        document_.show(localized("Select notes with a note after them to slide into"), Notice::Tone::warning);
        return;
    }
    if (!clip) return;
    std::vector<NoteWrite> upserts;
    for (const auto& id : order) upserts.push_back(rewritten.at(id));
    const std::vector<std::string> removals(targets.begin(), targets.end());
    const std::string sourceID = clip->sourceID;
    const std::string label = localized(upserts.size() == 1 ? "Slide into Next Note" : "Slide into Next Notes");
    if (!document_.commit(label, "ui", [&](std::uint64_t base) {
            return document_.engine().writeNotes(sourceID, upserts, removals, base);
        }))
        return;
    // Only after a successful commit: the merged notes are gone, so the selection narrows to the
    // notes that slide.
    Selection next = document_.selection();
    next.noteIDs = std::set<std::string>(order.begin(), order.end());
    document_.setSelection(std::move(next));
}

// Replaces the note's whole bend; an empty list clears it. Returns false if the clip, source or
// note isn't found, or if the commit fails.
bool Notes::setSlide(const std::string& noteID, const std::vector<PitchPoint>& points, const std::string& label) {
    const auto clip = editorClip();
    const MidiSource* source = clip ? document_.state().midiSource(clip->sourceID) : nullptr;
    if (source == nullptr) return false;
    const auto& notes = source->notes.notes();
    const auto note = std::find_if(notes.begin(), notes.end(), [&](const MidiNote& n) { return n.id == noteID; });
    if (note == notes.end()) return false;
    std::vector<PitchPoint> bend = points;
    std::stable_sort(bend.begin(), bend.end(), [](const PitchPoint& a, const PitchPoint& b) { return a.tick < b.tick; });
    for (auto& point : bend) point = {std::max<std::int64_t>(point.tick, 0), heldBend(point.semitones), 0.0};
    // Sorting before the clamp keeps the given order of points that the clamp puts together.
    const std::vector<NoteWrite> upserts{writeOf(*note, std::move(bend))};
    const std::string sourceID = clip->sourceID;
    return document_.commit(
            label, "ui", [&](std::uint64_t base) { return document_.engine().writeNotes(sourceID, upserts, {}, base); });
}

// Clears bends without undoing a merge: a note lengthened by a slide keeps its length, and the
// note it absorbed doesn't come back. With no bend in the selection, nothing is committed.
void Notes::removeSlidesFromSelection() {
    std::vector<NoteWrite> upserts;
    for (const auto& note : selectedNotes())
        if (!note.bend.empty()) upserts.push_back(writeOf(note, {}));
    if (upserts.empty()) return;
    const auto clip = editorClip();
    if (!clip) return;
    const std::string sourceID = clip->sourceID;
    document_.commit(localized(upserts.size() == 1 ? "Remove Slide" : "Remove Slides"), "ui",
                    [&](std::uint64_t base) { return document_.engine().writeNotes(sourceID, upserts, {}, base); });
}

} // namespace quorl::studio
