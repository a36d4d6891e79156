// The interactive half of the Tonnetz canvas: playing chords live, writing them into the open
// clip, and the chord strip's selection, audition, seek and scrub.
#include "studio/ui/harmony/TonnetzCanvas.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "studio/model/input/MusicalKeyboard.h"
#include "studio/ui/support/EditorViews.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio {

std::set<int> TonnetzCanvas::pitchClasses(const Target& target) {
    if (const auto* node = std::get_if<Tonnetz::Node>(&target)) return {node->pitchClass()};
    return std::get<Tonnetz::Triangle>(target).pitchClasses();
}

int TonnetzCanvas::root(const Target& target) {
    if (const auto* node = std::get_if<Tonnetz::Node>(&target)) return node->pitchClass();
    return std::get<Tonnetz::Triangle>(target).root();
}

// Voices the classes near home, which moves an octave per register step, then spreads a copy. The
// close form is returned beside the spread one so that bass and wide settings don't affect how the
// next chord is led.
TonnetzCanvas::Voicing TonnetzCanvas::voice(const std::set<int>& classes, int chordRoot) const {
    const int home = 52 + 12 * static_cast<int>(views.harmonyRegister());
    Voicing out;
    out.close = Tonnetz::voiced(classes, lastClose, home);
    // An empty voicing leaves here, before the bass case reads its front note.
    if (out.close.empty()) return out;
    out.notes = out.close;
    switch (views.harmonyVoicing()) {
    case EditorViews::HarmonyVoicing::close:
        break;
    case EditorViews::HarmonyVoicing::bass: {
        const int b = out.close.front();
        // The nearest root strictly under the lowest note. With root class 0, a lowest 55 gives 55
        // - 7 = 48; a lowest 60 is itself the root, so the next line drops it to 48.
        int below = b - Tonnetz::mod12(b - chordRoot);
        if (below == b) below = b - 12;
        out.notes.insert(out.notes.begin(), std::max(below, 0));
        break;
    }
    case EditorViews::HarmonyVoicing::wide:
        if (out.notes.size() >= 3) {
            // Raises the second-lowest note by an octave: 60 64 67 becomes 60 76 67, and the sort
            // restores ascending order as 60 67 76.
            out.notes[1] = std::min(out.notes[1] + 12, 127);
            std::sort(out.notes.begin(), out.notes.end());
        }
        break;
    }
    return out;
}

// Works relative to the lattice origin and yields a target for any point, so the mouse handlers
// check gridArea first.
TonnetzCanvas::Target TonnetzCanvas::targetAt(QPointF at) const {
    const QPointF relative = at - origin;
    if (const auto node = Tonnetz::node(relative, spacing, nodeRadius())) return *node;
    return Tonnetz::triangle(relative, spacing);
}

// Replaces the sounding set by difference: voice the new target, release what is no longer wanted,
// start what is new. The same target again returns at once, so moving within one triangle doesn't
// retrigger it. With no target the wanted set is empty and everything is released, while lastClose
// stays as the reference for the next chord.
void TonnetzCanvas::sound(const std::optional<Target>& next) {
    if (next == target) return;
    target = next;
    std::set<int> notes;
    if (next) {
        const Voicing voicing = voice(*next);
        lastClose = voicing.close;
        for (const int note : voicing.notes) {
            int kept = note;
            for (const int held : playing)
                if (Tonnetz::mod12(held) == Tonnetz::mod12(note) && std::abs(held - note) < 12) {
                    kept = held;
                    break;
                }
            notes.insert(kept);
        }
    }
    // A note ends on the track it started on, whatever is selected by now.
    for (const int held : playing) {
        // A pitch in both sets is neither released nor struck again: going from 60 64 67 to 60 64
        // 69 ends 67 and starts 69.
        if (notes.contains(held)) continue;
        const auto on = playingOn.find(held);
        session.transport().liveNote(held, 0, false, 0, on != playingOn.end() ? on->second : std::nullopt);
        playingOn.erase(held);
    }
    std::optional<Track> clipTrack;
    if (const auto& clipID = session.editorClipID())
        if (const MidiClip* clip = session.state().midiClip(*clipID))
            if (const Track* track = session.state().track(clip->trackID)) clipTrack = *track;
    // Without an open clip's track, the live target of this moment is remembered, so the later
    // release can name it even if the selection has moved on.
    const std::optional<Track> startOn = clipTrack ? clipTrack : session.transport().liveTarget();
    for (const int note : notes) {
        // The binary search needs playing in ascending order, which holds because it is filled
        // from a std::set. It still lists the previous chord here and is replaced only after both
        // loops have compared against it.
        if (std::binary_search(playing.begin(), playing.end(), note)) continue;
        session.transport().liveNote(note, session.keyboard().velocity, true, 0, clipTrack);
        playingOn[note] = startOn;
    }
    playing.assign(notes.begin(), notes.end());
    heldPath();
}

// Also ends a scrub. A repeated call finds no target and no notes and sends nothing, so several of
// the events that lead here may arrive for one interruption.
void TonnetzCanvas::releaseAll() {
    scrubbing = false;
    if (target || !playing.empty()) {
        target.reset();
        for (const int held : playing) {
            const auto on = playingOn.find(held);
            session.transport().liveNote(held, 0, false, 0, on != playingOn.end() ? on->second : std::nullopt);
        }
        playing.clear();
        playingOn.clear();
        heldPath();
    }
}

bool TonnetzCanvas::commitNotes(const MidiClip& clip, const std::vector<NoteWrite>& upserts,
                                const std::vector<std::string>& removals, const std::string& label) {
    const std::string sourceID = clip.sourceID;
    return session.notes().writeNotes(sourceID, upserts, removals, label);
}

// Replaces the notes of one range [a, b), in ticks of the clip's source, with the voiced chord.
// The range is the selected chord's, or else the step that holds the playhead. Afterwards the
// selection or the playhead moves on, so repeated writes fill the clip in sequence.
void TonnetzCanvas::write(const Target& chord) {
    const std::optional<MidiClip> clip = session.notes().editorClip();
    if (!clip) {
        session.show(localized("Open a MIDI clip to write chords into it"), Notice::Tone::info);
        return;
    }
    const ProjectState& state = session.state();
    const std::int64_t clipEnd = clip->offsetTicks + clip->lengthTicks;
    std::int64_t a = 0, b = 0;
    // The selection is kept as a start tick and looked up anew; if no chord starts there any more,
    // the write goes to the playhead.
    const auto selected = selectedStart ? std::find_if(segments.begin(), segments.end(),
                                                       [&](const Tonnetz::Segment& s) { return s.start == *selectedStart; })
                                        : segments.end();
    const bool overSelection = selected != segments.end();
    if (overSelection) {
        a = selected->start;
        b = selected->end;
    } else {
        const TransportClock& transport = session.transportClock();
        const std::int64_t samples = transport.isPlaying() ? transport.livePosition : transport.position();
        // Relative to the clip's start on the timeline; adding offsetTicks turns it into a source
        // tick. A playhead before the clip or at its end is refused.
        std::int64_t c = state.clock.ticksForSamples(samples) - clip->startTicks;
        if (clip->offsetTicks + c < clip->offsetTicks || clip->offsetTicks + c >= clipEnd) {
            session.show(localized("Move the playhead into the clip to write chords there"), Notice::Tone::info);
            return;
        }
        const std::int64_t step = ticks(views.harmonyStep(), state.clock);
        // Rounds down to the step: with a step of 480, 700 becomes 480, and the range ends at 960
        // or at the clip's end if that is sooner.
        if (step > 0) c = c / step * step; // c is not negative here
        a = clip->offsetTicks + std::max<std::int64_t>(c, 0);
        b = std::min(a + step, clipEnd);
    }

    const Voicing voicing = voice(chord);
    const auto written = Tonnetz::written(voicing.notes, a, b - a, views.harmonyRhythm(), session.keyboard().velocity);
    std::vector<std::string> removals;
    // Membership goes by note start, so a note that began before a and rings into the range stays.
    for (const MidiNote& note : session.notes().editorNotes())
        if (note.start >= a && note.start < b) removals.push_back(note.id);
    std::vector<NoteWrite> upserts;
    upserts.reserve(written.size());
    for (const Tonnetz::Written& w : written)
        upserts.push_back({newIdentifier("note"), w.pitch, w.velocity, w.start, w.length, std::nullopt});
    if (upserts.empty() && removals.empty()) return;

    // Copied before the write, because segments is derived from the project and the next chord is
    // sought among those that stood before the change.
    const std::vector<Tonnetz::Segment> before = segments;
    // A refused write leaves the voicing reference, the selection and the playhead as they were.
    if (!commitNotes(*clip, upserts, removals, "Write Chord")) return;
    lastClose = voicing.close;
    if (overSelection) {
        // Steps to the first chord starting at or after b, which relies on segments being in time
        // order. After the last one the selection is cleared and the next write uses the playhead.
        const auto next = std::find_if(before.begin(), before.end(), [&](const Tonnetz::Segment& s) { return s.start >= b; });
        if (next != before.end()) {
            selectedStart = next->start;
            seek(next->start, *clip);
        } else {
            selectedStart.reset();
        }
    } else {
        seek(b, *clip);
    }
    update(stripBand().toAlignedRect());
}

// A press on a chord selects it, moves the playhead to its start and auditions it. A press on an
// empty stretch clears the selection and starts a scrub.
void TonnetzCanvas::pressStrip(QPointF at) {
    const std::optional<MidiClip> clip = session.notes().editorClip();
    if (!clip) return;
    const std::int64_t tick = stripTick(*clip, at.x());
    const auto hit = std::find_if(segments.begin(), segments.end(),
                                  [&](const Tonnetz::Segment& s) { return s.start <= tick && tick < s.end; });
    if (hit != segments.end()) {
        const Tonnetz::Segment segment = *hit;
        selectedStart = segment.start;
        seek(segment.start, *clip);
        const auto chord = Tonnetz::chord(segment.pitchClasses);
        // Without a chord root the bass takes the class of the lowest close note.
        const std::vector<int> close = Tonnetz::voiced(segment.pitchClasses, lastClose,
                                                       52 + 12 * static_cast<int>(views.harmonyRegister()));
        const int chordRoot = chord ? chord->first : (close.empty() ? 0 : Tonnetz::mod12(close.front()));
        const Voicing voicing = voice(segment.pitchClasses, chordRoot); // an audition leaves lastClose alone
        for (std::size_t k = 0; k < std::min<std::size_t>(voicing.notes.size(), 6); ++k)
            session.notes().auditionNote(voicing.notes[k], 90, true);
    } else {
        selectedStart.reset();
        const std::int64_t step = ticks(views.harmonyStep(), session.state().clock);
        std::int64_t d = tick - clip->offsetTicks;
        // The press snaps down to a step, while the drag that follows seeks to unsnapped ticks. A
        // press left of the clip gives a negative d, which the next line raises to 0.
        if (step > 0) d = d / step * step;
        seek(clip->offsetTicks + std::max<std::int64_t>(d, 0), *clip);
        scrubbing = true;
    }
    update(stripBand().toAlignedRect());
}

// Converts a source tick to the timeline: with offset 960 and clip start 3840, source tick 1440
// lands on 4320. During playback it does nothing, so writing and selecting never make the song
// jump.
void TonnetzCanvas::seek(std::int64_t toSource, const MidiClip& clip) {
    if (session.transportClock().isPlaying()) return;
    session.transport().seek(session.state().clock.samplesForTicks(toSource - clip.offsetTicks + clip.startTicks));
    refreshLive();
}

// Removes the notes that start inside the selected chord, by the same half-open test as write. The
// selection is dropped before the commit, whatever its result.
void TonnetzCanvas::deleteSelected() {
    const std::optional<MidiClip> clip = session.notes().editorClip();
    if (!clip || !selectedStart) return;
    const auto segment = std::find_if(segments.begin(), segments.end(),
                                      [&](const Tonnetz::Segment& s) { return s.start == *selectedStart; });
    if (segment == segments.end()) return;
    std::vector<std::string> removals;
    for (const MidiNote& note : session.notes().editorNotes())
        if (note.start >= segment->start && note.start < segment->end) removals.push_back(note.id);
    selectedStart.reset();
    update(stripBand().toAlignedRect());
    if (!removals.empty()) commitNotes(*clip, {}, removals, "Delete Chord");
}

// ---------------------------------------------------------------- events

void TonnetzCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    // The strip accepts presses up to 6 points above and below its drawn area, and is tested
    // before the grid.
    const QRectF strip = stripRect().adjusted(0, -6, 0, 6);
    if (strip.contains(at)) {
        pressStrip(at);
        return;
    }
    if (!gridArea().contains(at)) return;
    const Target pressed = targetAt(at);
    // Sounding comes first and sets lastClose, so the write that may follow is voiced from the
    // chord just played.
    sound(pressed);
    if (views.harmonyClick() == EditorViews::HarmonyClick::write || (event->modifiers() & Qt::ShiftModifier))
        write(pressed);
}

// A second press is a press of its own: each click plays or writes.
void TonnetzCanvas::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TonnetzCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF at = event->position();
    if (scrubbing) {
        if (const std::optional<MidiClip> clip = session.notes().editorClip()) seek(stripTick(*clip, at.x()), *clip);
        return;
    }
    // Without a target the press did not start on the lattice, or its notes were already released,
    // so the drag plays nothing. Dragging off the lattice holds the last chord until the button is
    // released.
    if (!gridArea().contains(at) || !target) return;
    const Target next = targetAt(at);
    if (next == *target) return;
    sound(next);
    if (views.harmonyClick() == EditorViews::HarmonyClick::write) write(next);
}

void TonnetzCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    scrubbing = false;
    sound(std::nullopt);
}

void TonnetzCanvas::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        deleteSelected();
        return;
    case Qt::Key_Escape:
        selectedStart.reset();
        update(stripBand().toAlignedRect());
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The key or button release may go elsewhere once focus is lost, so held notes end here rather
// than hang.
void TonnetzCanvas::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    releaseAll();
}

bool TonnetzCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The menus' Delete and Escape would take these keys first.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Escape)) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
            // keyPressEvent. Combinations with a modifier are left to the shortcuts.
            event->accept();
            return true;
        }
    }
    // After a lost mouse grab or a deactivated window no button release may arrive, so the notes
    // are ended now; the event still goes on to QWidget.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) releaseAll();
    return QWidget::event(event);
}

} // namespace quorl::studio
