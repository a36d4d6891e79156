// The canvas's mouse and modifier-key side: a press starts one gesture, drags update its preview
// and the release turns it into at most one labelled history step.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/EdgeScroller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// Key handlers use this to split the work: a modifier key re-evaluates a running drag through
// flagsChanged(), and other keys go on to QWidget.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

} // namespace

// ---------------------------------------------------------------- Qt's events

void PianoRollCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // This handler and mouseDoubleClickEvent() both feed clicks_, so a press that arrives through
    // both reaches mouseDown() only once.
    clicks_.press(*event);
    if (clicks_.repeated()) return;
    mouseDown(event);
}

void PianoRollCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // QWidget's own double-click handler calls mousePressEvent(), so other buttons are dropped
    // here instead of being passed on.
    if (event->button() != Qt::LeftButton) return;
    clicks_.press(*event);
    if (clicks_.repeated()) return; // the second press, already handled as a press
    mouseDown(event);
}

void PianoRollCanvas::mouseMoveEvent(QMouseEvent* event) {
    // With the left button up this is plain hovering, which Qt delivers only while mouse tracking
    // is on. Drag code runs only with the button held.
    if ((event->buttons() & Qt::LeftButton) == 0) {
        mouseMoved(event->position());
        return;
    }
    mouseDragged(event);
}

void PianoRollCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The release position is not used. mouseUp() commits what the last drag() call left in the
    // preview members, so the result is what was on screen.
    mouseUp();
}

void PianoRollCanvas::keyPressEvent(QKeyEvent* event) {
    if (!isModifierKey(event->key())) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Qt's modifiers() on a key event describes the state after the event, so the key just pressed
    // is already included here, and in keyReleaseEvent() the released one is already gone.
    flagsChanged(Modifiers::fromQt(event->modifiers()));
}

void PianoRollCanvas::keyReleaseEvent(QKeyEvent* event) {
    if (!isModifierKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    flagsChanged(Modifiers::fromQt(event->modifiers()));
}

bool PianoRollCanvas::event(QEvent* event) {
    // QWidget has no dedicated handler for native gestures, so the pinch is picked out here.
    // Gestures other than zoom fall through to the base class.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value(), gesture->position());
            return true;
        }
    }
    if (event->type() == QEvent::UngrabMouse) {
        // The release will never come: no key may keep sounding and no gesture stays open.
        silenceKey();
        // silenceKey() has to run before this, because it reads the sounding pitch from the Key
        // gesture that resetGesture() replaces with None. The open gesture is dropped, not
        // committed.
        if (!std::holds_alternative<Gestures::None>(gesture)) {
            if (edgeScroller) edgeScroller->stop();
            resetGesture();
        }
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------- press

void PianoRollCanvas::mouseDown(QMouseEvent* event) {
    // A bow waiting for its timer is its own step, made before this press can touch a preview.
    if (pendingBow_) commitPendingBow();
    setFocus(Qt::MouseFocusReason);
    if (session.focus() != EditingFocus::pianoRoll) session.setFocus(EditingFocus::pianoRoll);
    const auto clip = session.notes().editorClip();
    if (!clip) return;
    const QPointF point = event->position();
    const Modifiers flags = Modifiers::fromQt(event->modifiers());
    // These values must start at zero for every gesture, since resetGesture() clears only
    // dragStarted among them. A resizeTicks of 240 left from an earlier drag would make a plain
    // click on a note's edge resize the selection, because mouseUp() only checks that it is not
    // zero.
    dragStarted = false;
    moveTicks = 0;
    moveSemitones = 0;
    moveLatched = false;
    moveFine = 0.0;
    moveAxis.reset();
    pendingDeselect.reset();
    resizeTicks = 0;
    duplicating = false;
    // The scroll position at the press is kept so that anchored() can shift the press point when
    // the view scrolls during the drag.
    gestureScroll = {session.pianoViewport().originTick(), session.pianoViewport().topPitch()};

    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const QRectF lane = v.velocityRect();
    // The order of these tests matters where areas overlap: the piano keys are tested before the
    // grid, and the lane's top edge before the lane itself.
    if (point.x() < pianoroll::keyboardWidth && point.y() >= grid.top() && point.y() < grid.bottom()) {
        const int p = v.pitch(point.y());
        gesture = Gestures::Key{p};
        // The track is fixed at the press, so the note-off sent later by silenceKey() goes to the
        // track that got the note-on, even if the editor's clip changes while the key is held.
        heldKeyTrack_ = clip->trackID;
        audition(p, 100, true);
        lastAuditioned = p;
    } else if (point.y() < pianoroll::rulerHeight) {
        gesture = Gestures::Seek{};
        seek(point);
        return;
    } else if (std::abs(point.y() - lane.top()) <= 4 && point.x() >= 0 && point.x() <= width()) {
        // The grab band reaches 4 pixels above and below the lane's top, so it takes some points
        // that also lie in the grid or the lane. The start position and height are stored for the
        // drag to work from.
        gesture = Gestures::LaneResize{point.y(), v.shownLaneHeight()};
    } else if (QRectF(0, lane.top(), pianoroll::keyboardWidth, lane.height()).contains(point)) {
        const auto chooser = laneMenu();
        presentMenu(*chooser, event->globalPosition().toPoint());
        return;
    } else if (lane.contains(point)) {
        // An empty editorLane() means the lane shows velocities; otherwise it holds the controller
        // to edit.
        if (const auto& controller = session.editorLane()) {
            drawnValues.clear();
            beginControllerEdit(point, static_cast<int>(*controller), *clip, clicks_.count(), flags);
        } else {
            beginVelocityEdit(point, *clip);
        }
        return;
    } else if (grid.contains(point)) {
        gridPress(*clip, point, clicks_.count(), flags);
    } else {
        return;
    }
    markDirty();
}

void PianoRollCanvas::gridPress(const MidiClip& clip, QPointF point, int clicks, Modifiers flags) {
    const PianoTool tool = session.pianoTool();
    // The shape tool comes first and ignores what lies under the pointer, so a shape can start on
    // top of a note.
    if (tool == PianoTool::shape) {
        beginShape(point);
        return;
    }
    // Slide points are tested before the mute and slide tools and before notes, so a point lying
    // over a note takes the press.
    if (const auto point_ = slidePointHit(point, clip)) {
        slidePress(*point_, clip, clicks);
        return;
    }
    if (tool == PianoTool::mute) {
        // A stroke starts with no paint state. paintMute() creates it at the first note it
        // reaches, so a stroke over empty grid leaves nothing for mouseUp() to write.
        mutePaint.reset();
        gesture = Gestures::MutePainting{};
        paintMute(point);
        return;
    }
    if (tool == PianoTool::slide) {
        slideToolPress(point, clip, flags);
        return;
    }
    if (const auto hit = note(point)) {
        // The note is copied because the calls below can change the selection and the notes, while
        // the gesture needs the note as it was at the press.
        const MidiNote n = notes()[hit->index];
        if (clicks == 2) {
            // No gesture is opened after the delete, so the rest of this press has nothing to drag
            // or commit.
            writeNotes(clip, {}, {n.id}, localized("Delete Note"));
            return;
        }
        Selection next = session.selection();
        if (flags.contains(Modifier::shift) || flags.contains(Modifier::command)) {
            // Removing an already selected note waits for the release, because the press may still
            // become a drag of the whole selection. mouseUp() removes it only if no drag started.
            if (next.noteIDs.count(n.id) != 0) pendingDeselect = n.id;
            else next.noteIDs.insert(n.id);
        } else if (next.noteIDs.count(n.id) == 0) {
            // A plain press replaces the selection only when the note is outside it. Pressing a
            // selected note changes nothing, so dragging it takes the others along.
            next.noteIDs = {n.id};
        }
        if (next != session.selection()) session.setSelection(std::move(next));
        session.notes().auditionNote(n.pitch, n.velocity, true);
        session.notes().remember(n);
        // The flag in Resize says whether the left edge is held. All three gestures keep the
        // pressed note as the anchor their offsets are measured from.
        switch (pianoroll::zone(hit->rect, point.x())) {
        case pianoroll::NoteZone::rightEdge: gesture = Gestures::Resize{n, false}; break;
        case pianoroll::NoteZone::leftEdge: gesture = Gestures::Resize{n, true}; break;
        case pianoroll::NoteZone::body: gesture = Gestures::Move{n, point}; break;
        }
        return;
    }
    if (tool == PianoTool::pencil || clicks == 2) {
        newNote(clip, point);
        return;
    }
    if (!flags.contains(Modifier::shift) && !flags.contains(Modifier::command) && !session.selection().noteIDs.empty()) {
        Selection next = session.selection();
        next.noteIDs.clear();
        session.setSelection(std::move(next));
    }
    // The base is read after the clearing above: a plain marquee starts from an empty set, while
    // one with Shift or Command builds on the existing selection.
    gesture = Gestures::Marquee{point, session.selection().noteIDs};
}

void PianoRollCanvas::newNote(const MidiClip& clip, QPointF point) {
    const pianoroll::View v = view();
    const auto q = pianoroll::pencilTick(v.tick(point.x()), clip.startTicks, clip.offsetTicks, snapStep());
    if (!q) return;
    const int p = v.pitch(point.y());
    // Only the note this press added is drawn out: after a refused add the selection is the
    // old one, and stretching one of its notes would rewrite an unrelated note.
    const auto added = session.notes().addNote(p, *q);
    session.notes().auditionNote(p, static_cast<int>(session.notes().noteVelocity()), true);
    // The note already exists as its own step at this point. Draw keeps its ID and its start in
    // clip ticks, and a longer or shorter length is written at the release.
    if (added) gesture = Gestures::Draw{*added, *q};
}

// ---------------------------------------------------------------- drag

void PianoRollCanvas::mouseDragged(QMouseEvent* event) {
    const QPointF point = event->position();
    const Modifiers flags = Modifiers::fromQt(event->modifiers());
    // Moves and marquees use both time and pitch, so they scroll both ways. The gestures listed
    // next follow time only, and the remaining ones leave axes empty and do not scroll the view.
    std::optional<EdgeScroller::Axes> axes;
    if (std::holds_alternative<Gestures::Marquee>(gesture) || std::holds_alternative<Gestures::Move>(gesture))
        axes = EdgeScroller::Axes::both;
    else if (std::holds_alternative<Gestures::Resize>(gesture) || std::holds_alternative<Gestures::Draw>(gesture) ||
             std::holds_alternative<Gestures::SlidePoint>(gesture) || std::holds_alternative<Gestures::Seek>(gesture))
        axes = EdgeScroller::Axes::horizontal;
    if (axes) scroller().update(point, event->modifiers(), gridRect(), *axes);
    drag(point, flags);
}

// Moves a press point to where its musical position is drawn now. At 0.1 pixels per tick,
// scrolling from tick 0 to 480 turns x 300 into 252. With rows 12 pixels high, a top pitch going
// from 80 to 78 lifts y by 24.
QPointF PianoRollCanvas::anchored(QPointF point) const {
    const PianoRollViewport& viewport = session.pianoViewport();
    return {point.x() - (viewport.originTick() - gestureScroll.tick) * viewport.pixelsPerTick(),
            point.y() + (viewport.topPitch() - gestureScroll.pitch) * viewport.noteHeight()};
}

void PianoRollCanvas::drag(QPointF to, Modifiers flags) {
    const auto clip = session.notes().editorClip();
    if (!clip) return;
    const pianoroll::View v = view();
    if (auto* marquee = std::get_if<Gestures::Marquee>(&gesture)) {
        const QPointF o = anchored(marquee->origin);
        // Minimum and absolute difference keep the rectangle's size non-negative whichever way the
        // pointer is dragged.
        marqueeRect = QRectF(std::min(to.x(), o.x()), std::min(to.y(), o.y()), std::abs(to.x() - o.x()),
                             std::abs(to.y() - o.y()));
        Selection next = session.selection();
        // The hit test starts from the selection held at the press, not from the current one, so a
        // note can drop out again when the rectangle shrinks.
        next.noteIDs = pianoroll::marqueeSelection(v, *clip, notes(), *marqueeRect, marquee->base);
        if (next != session.selection()) session.setSelection(std::move(next));
    } else if (auto* move = std::get_if<Gestures::Move>(&gesture)) {
        const QPointF o = anchored(move->origin);
        // The state is a local copy filled by position, so this list must keep the order of
        // MoveState's fields. When update() reports no movement, the members keep their earlier
        // values.
        pianoroll::MoveState state{moveTicks, moveSemitones, moveLatched, moveFine, moveAxis, dragStarted, duplicating};
        pianoroll::MoveState::Input in;
        in.dx = to.x() - o.x();
        in.dy = to.y() - o.y();
        in.flags = flags;
        in.snap = snapStep();
        in.pixelsPerTick = v.pixelsPerTick;
        in.noteHeight = v.noteHeight;
        const auto selected = session.notes().selectedNotes();
        // The anchor's start stands in when nothing is selected. Otherwise the loop finds the
        // smallest start without relying on the order of the notes.
        in.earliest = move->anchor.start;
        if (!selected.empty()) {
            in.earliest = selected.front().start;
            for (const MidiNote& n : selected) in.earliest = std::min(in.earliest, n.start);
        }
        in.anchorTimeline = pianoroll::timelineTick(*clip, move->anchor.start);
        const auto result = state.update(in);
        if (!result.moved) return;
        moveTicks = state.moveTicks;
        moveSemitones = state.moveSemitones;
        moveLatched = state.moveLatched;
        moveFine = state.moveFine;
        moveAxis = state.moveAxis;
        dragStarted = state.dragStarted;
        duplicating = state.duplicating;
        // The session flag is raised when the drag really starts, not at the press, and
        // resetGesture() lowers it again.
        if (result.started && !session.draggingNotes()) session.setDraggingNotes(true);
        if (result.semitonesChanged) {
            const int p = move->anchor.pitch + moveSemitones;
            if (lastAuditioned != p) {
                session.notes().auditionNote(p, move->anchor.velocity, true);
                lastAuditioned = p;
            }
        }
    } else if (auto* resize = std::get_if<Gestures::Resize>(&gesture)) {
        // For this gesture resizeTicks is a change in length, with zero meaning untouched. It is
        // worked out afresh from the anchor each time, so steps do not add up. In the Draw case
        // below the same member holds the full length.
        resizeTicks = pianoroll::resizeTicks(v.tick(to.x()), pianoroll::timelineTick(*clip, resize->anchor.start),
                                             resize->anchor.length, resize->left, snapStep(),
                                             flags.contains(Modifier::control));
    } else if (auto* drawing = std::get_if<Gestures::Draw>(&gesture)) {
        // Converts a timeline tick to a clip tick, the unit of drawing->start. With the clip at
        // 1920 and an offset of 480, timeline tick 2400 becomes 960.
        const std::int64_t q = v.tick(to.x()) - clip->startTicks + clip->offsetTicks;
        resizeTicks = pianoroll::drawnLength(drawing->start, q, snapStep());
    } else if (auto* key = std::get_if<Gestures::Key>(&gesture)) {
        const int p = v.pitch(to.y());
        if (p == key->pitch) return;
        // The old key is released before the new one sounds, and key->pitch is then updated so
        // that silenceKey() ends the pitch now playing.
        audition(key->pitch, 0, false);
        audition(p, 100, true);
        key->pitch = p;
        lastAuditioned = p;
    } else if (std::holds_alternative<Gestures::Seek>(gesture)) {
        seek(to);
        return; // the playhead is not part of the picture
    } else if (std::holds_alternative<Gestures::MutePainting>(gesture)) {
        paintMute(to);
        return; // a painted note marks the picture itself
    } else if (std::holds_alternative<Gestures::SlidePoint>(gesture)) {
        slideDrag(to, flags, *clip);
        return;
    } else if (std::holds_alternative<Gestures::Velocity>(gesture) ||
               std::holds_alternative<Gestures::ControllerPointDrag>(gesture) ||
               std::holds_alternative<Gestures::ControllerDraw>(gesture) ||
               std::holds_alternative<Gestures::LaneResize>(gesture)) {
        laneDrag(to, flags, *clip);
        return;
    } else if (std::holds_alternative<Gestures::Shape>(gesture)) {
        extendShape(to);
        return;
    } else {
        return;
    }
    markDirty();
}

void PianoRollCanvas::seek(QPointF to) {
    std::int64_t t = std::max<std::int64_t>(view().tick(to.x()), 0);
    // Control turns snapping off. The keyboard is read directly because callers pass only a point.
    if (!Modifiers::fromQt(QGuiApplication::keyboardModifiers()).contains(Modifier::control))
        t = Snap::ticks(t, snapStep());
    session.transport().seek(session.state().clock.samplesForTicks(t));
    movePlayhead();
}

void PianoRollCanvas::paintMute(QPointF at) {
    if (!gridRect().contains(at)) return;
    const auto hit = note(at);
    if (!hit) return;
    const MidiNote& n = notes()[hit->index];
    if (!mutePaint) mutePaint = MutePaint{};
    if (mutePaint->paint(n.id, n.muted)) markDirty();
}

void PianoRollCanvas::flagsChanged(Modifiers flags) {
    if (!dragStarted || window() == nullptr) return;
    // Only these two gestures are recalculated on a key change alone, so the preview follows a
    // modifier without the mouse moving.
    if (!std::holds_alternative<Gestures::Move>(gesture) && !std::holds_alternative<Gestures::SlidePoint>(gesture))
        return;
    // A key event carries no pointer position, so the cursor is asked for it.
    drag(mapFromGlobal(QCursor::pos()), flags);
    markDirty();
}

// ---------------------------------------------------------------- release

void PianoRollCanvas::mouseUp() {
    // Scrolling stops before anything is committed, since its callback runs drag() and would alter
    // the preview values read below.
    if (edgeScroller) edgeScroller->stop();
    const auto clip = session.notes().editorClip();
    if (!clip) {
        resetGesture();
        return;
    }
    if (std::holds_alternative<Gestures::Key>(gesture)) {
        silenceKey();
    } else if (std::holds_alternative<Gestures::Move>(gesture)) {
        // A drag that ends where it began, say 240 ticks out and back to 0, writes nothing and
        // leaves no history step.
        if (dragStarted && (moveTicks != 0 || moveSemitones != 0 || moveFine != 0.0)) {
            moveCommit(*clip);
        } else if (!dragStarted && pendingDeselect) {
            Selection next = session.selection();
            next.noteIDs.erase(*pendingDeselect);
            session.setSelection(std::move(next));
        }
    } else if (auto* resize = std::get_if<Gestures::Resize>(&gesture)) {
        if (resizeTicks != 0) {
            const bool left = resize->left;
            const std::int64_t r = resizeTicks;
            // Every selected note gets the same change in length, not the same final length.
            session.notes().transformSelectedNotes(localized("Resize Notes"), [left, r](NoteWrite& w) {
                const auto span = pianoroll::resized({w.start, w.length}, r, left);
                w.start = span.start;
                w.length = span.length;
            });
            if (!left) {
                // The selection is read again after the transform, so the remembered length is the
                // resized one. Dragging a left edge does not change the remembered length.
                const auto selected = session.notes().selectedNotes();
                if (!selected.empty()) session.notes().setNoteLength(selected.front().length);
            }
        }
    } else if (auto* drawing = std::get_if<Gestures::Draw>(&gesture)) {
        const std::string id = drawing->noteID;
        const auto& all = notes();
        const auto found = std::find_if(all.begin(), all.end(), [&](const MidiNote& n) { return n.id == id; });
        // A click without a drag leaves resizeTicks at 0, so the new note keeps the length it was
        // added with. The lookup by ID also covers a note that has gone since the press.
        if (resizeTicks >= 1 && found != all.end() && found->length != resizeTicks) {
            const NoteWrite write{found->id, found->pitch, found->velocity, found->start, resizeTicks, std::nullopt};
            if (session.notes().noteLength() != resizeTicks) session.notes().setNoteLength(resizeTicks);
            writeNotes(*clip, {write}, {}, localized("Resize Note"));
        }
    } else if (std::holds_alternative<Gestures::SlidePoint>(gesture)) {
        slideRelease();
    } else if (std::holds_alternative<Gestures::Velocity>(gesture) ||
               std::holds_alternative<Gestures::ControllerPointDrag>(gesture) ||
               std::holds_alternative<Gestures::ControllerDraw>(gesture) ||
               std::holds_alternative<Gestures::LaneResize>(gesture)) {
        laneRelease(*clip);
    } else if (std::holds_alternative<Gestures::MutePainting>(gesture)) {
        if (mutePaint) {
            // The IDs and the flag are copied out because the paint state is cleared before the
            // write. The whole stroke is written in one call.
            const std::vector<std::string> ids(mutePaint->ids.begin(), mutePaint->ids.end());
            const bool muted = mutePaint->muted;
            mutePaint.reset();
            session.notes().setNotesMuted(ids, muted, clip->id);
        }
    } else if (std::holds_alternative<Gestures::Shape>(gesture)) {
        commitShape(*clip);
    }
    // The reset comes last because the branches above still read the gesture and its previews.
    resetGesture();
}

void PianoRollCanvas::moveCommit(const MidiClip& clip) {
    const auto selected = session.notes().selectedNotes();
    // Whole semitones and the fine part are summed, so 2 and 0.25 give 2.25. transposedBy()
    // expresses the sum as a pitch and a bend.
    const double shift = moveSemitones + moveFine;
    if (duplicating) {
        std::vector<NoteWrite> copies;
        for (const MidiNote& n : selected) {
            const auto moved = n.transposedBy(shift);
            // Copies need fresh IDs, since writing under an existing ID would address the original
            // note. Starts are held at 0 or later: 100 moved by -240 becomes 0.
            copies.push_back(NoteWrite{newIdentifier("note"), moved.pitch, n.velocity,
                                       std::max<std::int64_t>(n.start + moveTicks, 0), n.length, moved.bend});
        }
        if (copies.empty()) return;
        // The selection passes to the copies only if the write succeeded. Otherwise the originals
        // stay selected.
        if (writeNotes(clip, copies, {}, localized("Duplicate Notes"))) {
            Selection next = session.selection();
            next.noteIDs.clear();
            for (const NoteWrite& w : copies) next.noteIDs.insert(w.id);
            session.setSelection(std::move(next));
        }
        return;
    }
    // A fine shift needs a new bend for each note, so whole notes are written here. The transform
    // further down changes only pitch and start.
    if (moveFine != 0.0) {
        std::vector<NoteWrite> writes;
        for (const MidiNote& n : selected) {
            const auto moved = n.transposedBy(shift);
            writes.push_back(NoteWrite{n.id, moved.pitch, n.velocity, std::max<std::int64_t>(n.start + moveTicks, 0),
                                       n.length, moved.bend});
        }
        if (!writes.empty())
            writeNotes(clip, writes, {}, localized(moveTicks != 0 ? "Move Notes" : "Fine-Tune Notes"));
        return;
    }
    const std::int64_t ticks = moveTicks;
    const int semitones = moveSemitones;
    session.notes().transformSelectedNotes(localized(ticks == 0 && semitones != 0 ? "Transpose" : "Move Notes"),
                                           [ticks, semitones](NoteWrite& w) {
                                               // Each note is limited on its own, so pitch 126
                                               // raised by 4 stops at 127 while lower notes move
                                               // the full distance.
                                               w.pitch = std::clamp(w.pitch + semitones, 0, 127);
                                               w.start = std::max<std::int64_t>(w.start + ticks, 0);
                                           });
}

// Notes are addressed through the clip's sourceID, not its id, and the result tells the caller
// whether the write went through.
bool PianoRollCanvas::writeNotes(const MidiClip& clip, const std::vector<NoteWrite>& upserts,
                                 const std::vector<std::string>& removals, const std::string& label) {
    return session.notes().writeNotes(clip.sourceID, upserts, removals, label);
}

void PianoRollCanvas::resetGesture() {
    // This check must come before the gesture is replaced. After any other gesture the slide
    // preview is left standing.
    if (std::holds_alternative<Gestures::SlidePoint>(gesture)) slidePreview.reset();
    gesture = Gestures::None{};
    marqueeRect.reset();
    dragStarted = false;
    if (session.draggingNotes()) session.setDraggingNotes(false);
    velocityPreview.clear();
    controllerPreview.reset();
    drawnValues.clear();
    markDirty();
}

// ---------------------------------------------------------------- helpers

EdgeScroller& PianoRollCanvas::scroller() {
    // The scroller is built on first use, which is why other places test edgeScroller before
    // stopping it.
    if (!edgeScroller) {
        // QPointer turns null once the canvas is destroyed, so both callbacks test it before
        // touching the widget.
        QPointer<PianoRollCanvas> self(this);
        edgeScroller = std::make_unique<EdgeScroller>(
            this,
            [self](double dx, double dy) {
                if (!self) return false;
                PianoRollViewport& viewport = self->session.pianoViewport();
                const double origin = viewport.originTick(), top = viewport.topPitch();
                // Pixels are divided by the scale: 20 pixels at 0.1 pixels per tick move the view
                // 200 ticks, never to before tick 0. Pitch takes the opposite sign because it
                // rises upwards while y grows downwards.
                viewport.setOriginTick(std::max(origin + dx / viewport.pixelsPerTick(), 0.0));
                viewport.scrollPitch(-dy / viewport.noteHeight());
                // Comparing positions afterwards reports real movement, so a view already at its
                // limit returns false.
                const bool moved = viewport.originTick() != origin || viewport.topPitch() != top;
                if (moved) self->markDirty();
                return moved;
            },
            [self](QPointF point, Qt::KeyboardModifiers modifiers) {
                // Running drag() again at the same point updates the gesture for the scrolled
                // view, with anchored() accounting for the distance scrolled.
                if (self) self->drag(point, Modifiers::fromQt(modifiers));
            });
    }
    return *edgeScroller;
}

void PianoRollCanvas::audition(int pitch, int velocity, bool on) {
    if (!heldKeyTrack_) return;
    session.transport().auditionKey(*heldKeyTrack_, pitch, velocity, on);
}

void PianoRollCanvas::silenceKey() {
    const auto* key = std::get_if<Gestures::Key>(&gesture);
    if (key == nullptr || !heldKeyTrack_) return;
    // The note-off goes out before the track is forgotten, because audition() does nothing without
    // one. A second call therefore has no effect.
    audition(key->pitch, 0, false);
    heldKeyTrack_.reset();
}

} // namespace quorl::studio
