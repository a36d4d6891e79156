// What the canvas does without a press: wheel and trackpad scrolling, zooming, the pinch,
// hover with the cursor it chooses, and the note menu of a right click.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/WheelInput.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// The cursor last set when it is the mute tool's (not a Qt shape).
constexpr int muteShape = 1000;

} // namespace

// ---------------------------------------------------------------- wheel and pinch

void PianoRollCanvas::wheelEvent(QWheelEvent* event) {
    // The work sits in a method of its own, and the event is accepted whichever way it ends, so Qt
    // does not pass the wheel on to the parent widget.
    scrollWheel(event);
    event->accept();
}

// A scroll is offered to bowScroll first, and when that takes it, the viewport stays as it was and
// markMoved is not called. Otherwise Command or Option zooms, and without them the view pans.
void PianoRollCanvas::scrollWheel(QWheelEvent* event) {
    const QPointF p = event->position();
    const Modifiers flags = Modifiers::fromQt(event->modifiers());
    // Pixels from a trackpad, lines from a wheel, the axes X11 swaps under Alt put back.
    const WheelInput input = WheelInput::of(*event);
    const bool precise = input.precise;
    double dx = input.dx, dy = input.dy;
    if (bowScroll(event, p, dx, dy, precise, flags)) return;
    PianoRollViewport& viewport = session.pianoViewport();
    const QRectF grid = gridRect();
    if (flags.contains(Modifier::command) || flags.contains(Modifier::option)) {
        // One wheel line counts as six trackpad pixels: a line gives 1.01^6, about 1.06, a pixel
        // 1.01, and a negative dy shrinks by the same ratio. A huge dy can overflow to infinity or
        // underflow to zero, so the factor is checked before it reaches the viewport.
        const double factor = std::pow(1.01, precise ? dy : 6.0 * dy);
        if (std::isfinite(factor) && factor > 0.0) viewport.zoom(factor, p.x() - grid.left());
    } else {
        // Wheel lines become pixels here, so a turn of three lines moves the view 24 pixels.
        // Trackpad deltas are pixels already.
        if (!precise) {
            dx *= 8.0;
            dy *= 8.0;
        }
        double timeDelta = dx, pitchDelta = dy;
        // Shift turns a vertical scroll into one along time. If the device already reports a
        // horizontal delta, both axes are left alone, so that movement is not lost.
        if (flags.contains(Modifier::shift) && dx == 0.0) {
            timeDelta = dy;
            pitchDelta = 0.0;
        }
        // A positive delta moves the view towards earlier ticks, and the origin stops at zero. At
        // 0.5 pixels per tick, 24 pixels go back 48 ticks, so an origin of 30 ends at 0.
        const double origin = std::max(viewport.originTick() - timeDelta / viewport.pixelsPerTick(), 0.0);
        if (origin != viewport.originTick()) viewport.setOriginTick(origin);
        // scrollPitch is given rows rather than pixels, hence the division by the note height.
        if (pitchDelta != 0.0) viewport.scrollPitch(pitchDelta / viewport.noteHeight());
    }
    markMoved();
}

// The magnification is a relative change: 0.25 zooms by 1.25 and -0.2 by 0.8. At -1 or below the
// factor would be zero or negative, so no zoom is made. The anchor is measured from the grid's
// left edge, as in scrollWheel.
void PianoRollCanvas::magnify(double magnification, QPointF at) {
    if (!std::isfinite(magnification)) return;
    const double factor = 1.0 + magnification;
    if (factor > 0.0) session.pianoViewport().zoom(factor, at.x() - gridRect().left());
    markDirty();
}

// ---------------------------------------------------------------- hover and cursor

void PianoRollCanvas::mouseMoved(QPointF p) {
    const QRectF grid = gridRect();
    const QRectF lane = velocityRect();
    bool resizeEdge = false;
    if (grid.contains(p))
        if (const auto hit = note(p)) resizeEdge = pianoroll::zone(hit->rect, p.x()) != pianoroll::NoteZone::body;
    // The band reaches 4 points above and below the lane's top and spans the full width of the
    // widget, not just the grid.
    const bool laneEdge = std::abs(p.y() - lane.top()) <= 4 && p.x() >= 0 && p.x() <= width();
    bool slidePoint = false;
    bool curveCursor = false;
    const auto clip = session.notes().editorClip();
    // A slide point wins over a curve target at the same place, so the curve hover is dropped
    // while the pointer is on one.
    if (clip && grid.contains(p) && slidePointHit(p, *clip)) {
        slidePoint = true;
        if (hoverCurve) {
            hoverCurve.reset();
            markDirty();
        }
    } else {
        const auto target = curveTarget(p);
        curveCursor = target.has_value();
        // Most moves stay on the same target, and a redraw is asked for just when it changes.
        if (target != hoverCurve) {
            hoverCurve = target;
            markDirty();
        }
    }
    // These four flags are the hover state that updateCursor reads. Moving from one curve target
    // to another repaints above but leaves the cursor as it is.
    if (resizeEdge == hoverResize && laneEdge == hoverLaneEdge && slidePoint == hoverSlidePoint &&
        curveCursor == hoverCurveCursor)
        return;
    hoverResize = resizeEdge;
    hoverLaneEdge = laneEdge;
    hoverSlidePoint = slidePoint;
    hoverCurveCursor = curveCursor;
    updateCursor();
}

// Without a curve hover there is nothing to erase, so no redraw is asked for.
void PianoRollCanvas::mouseExited() {
    if (!hoverCurve) return;
    hoverCurve.reset();
    hoverCurveCursor = false;
    markDirty();
}

void PianoRollCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    mouseExited();
}

void PianoRollCanvas::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    cursorUpdate();
}

// The order of the tests is the priority: the lane edge, slide points and curves beat the tool,
// the slide and mute tools beat a note's resize edge, and that edge beats the pencil's cross. No
// event position comes in, so the mute test asks for the global pointer position and maps it into
// the canvas.
void PianoRollCanvas::updateCursor() {
    const PianoTool tool = session.pianoTool();
    int shape = Qt::ArrowCursor;
    if (hoverLaneEdge) shape = Qt::SizeVerCursor;
    else if (hoverSlidePoint) shape = Qt::OpenHandCursor;
    else if (hoverCurveCursor) shape = Qt::SizeVerCursor;
    else if (tool == PianoTool::slide) shape = Qt::CrossCursor;
    else if (tool == PianoTool::mute && gridRect().contains(mapFromGlobal(QCursor::pos()))) shape = muteShape;
    else if (hoverResize) shape = Qt::SizeHorCursor;
    else if (tool == PianoTool::pencil || tool == PianoTool::shape) shape = Qt::CrossCursor;
    // cursorShape_ remembers the last choice, so the widget's cursor is set just when the shape
    // changes.
    if (shape == cursorShape_) return;
    cursorShape_ = shape;
    // muteShape is no Qt::CursorShape value and must be handled before the cast below.
    if (shape == muteShape) setCursor(ArrangementCanvas::muteCursor());
    else setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

// ---------------------------------------------------------------- menus

void PianoRollCanvas::presentMenu(QMenu& menu, QPoint globalPosition) {
    // When showMenu is set it replaces exec, which would block here until the menu closes.
    if (showMenu) showMenu(menu, globalPosition);
    else menu.exec(globalPosition);
}

void PianoRollCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // Only the right button (or the menu key) opens it; a bow waiting for its timer is written first.
    if (pendingBow_) commitPendingBow();
    // This local owns the menu and its items and frees them on return, so a showMenu handler must
    // not keep the reference.
    const auto built = menu(event->pos());
    presentMenu(*built, event->globalPos());
    event->accept();
}

// A right click on an unselected note makes it the whole note selection first, so the items
// further down act on it. A click on a note already selected keeps the group. The copied Selection
// changes in its noteIDs alone.
std::unique_ptr<QMenu> PianoRollCanvas::menu(QPointF p) {
    auto built = std::make_unique<QMenu>();
    QMenu& m = *built;
    if (const auto hit = note(p)) {
        const std::string id = notes()[hit->index].id;
        if (session.selection().noteIDs.count(id) == 0) {
            Selection next = session.selection();
            next.noteIDs = {id};
            session.setSelection(std::move(next));
        }
    }
    const auto text = [](const char* words) { return QString::fromStdString(localized(words)); };
    const Modifiers none;
    // The pointer turns null if the canvas is destroyed while the menu is open, and the slide
    // items test it before anything else.
    QPointer<PianoRollCanvas> self(this);
    // The menu runs its own event loop, in which the frame clock and the local API go on: each
    // slide item finds its note again by id and checks that its point is still there.
    if (const auto clip = session.notes().editorClip()) {
        if (const auto hit = slidePointHit(p, *clip)) {
            ActionMenuItem(m, text("Delete Slide Point"), {}, none, [self, id = hit->note.id, index = hit->index] {
                if (!self) return;
                const auto n = self->noteByID(id);
                // The index was taken when the menu was built. If it was 2 of three points and one
                // has gone since, the size is 2 and the click does nothing.
                if (!n || index < 0 || static_cast<std::size_t>(index) >= n->bend.size()) return;
                std::vector<PitchPoint> bend = n->bend;
                bend.erase(bend.begin() + index);
                self->commitSlide(*n, std::move(bend), localized("Delete Slide Point"));
            });
            m.addSeparator();
        } else if (const auto segment = slideSegmentHit(p, *clip);
                   segment && segment->note.bend.size() > static_cast<std::size_t>(segment->index) + 1 &&
                   segment->note.bend[static_cast<std::size_t>(segment->index)].curve != 0.0) {
            // A segment keeps its curve on its first point and needs a point after it: with three
            // points, indices 0 and 1 qualify. A segment that is already straight gets no item.
            ActionMenuItem(m, text("Straighten Curve"), {}, none, [self, id = segment->note.id, index = segment->index] {
                if (!self) return;
                const auto n = self->noteByID(id);
                if (!n || index < 0 || static_cast<std::size_t>(index) + 1 >= n->bend.size()) return;
                std::vector<PitchPoint> bend = n->bend;
                bend[static_cast<std::size_t>(index)].curve = 0.0;
                self->commitSlide(*n, std::move(bend), localized("Straighten Curve"));
            });
            m.addSeparator();
        }
    }
    // Read after the click may have changed the selection. This copy decides which items appear
    // and how they are labelled, not what they act on.
    const std::vector<MidiNote> selected = session.notes().selectedNotes();
    Session* s = &session;
    ActionMenuItem(m, text(selected.empty() ? "Quantize All" : "Quantize Selection"), {}, none,
                   [s] { s->notes().quantizeSelectedNotes(); });
    if (!selected.empty()) {
        ActionMenuItem(m, text("Slide into Next Note"), {}, none, [s] { s->notes().slideSelectionIntoNextNotes(); });
        if (std::any_of(selected.begin(), selected.end(), [](const MidiNote& n) { return !n.bend.empty(); }))
            ActionMenuItem(m, text("Remove Slides"), {}, none, [s] { s->notes().removeSlidesFromSelection(); });
        m.addSeparator();
        // One unmuted note is enough for the label to say Mute; Unmute appears when the whole
        // selection is muted.
        const bool anyUnmuted = std::any_of(selected.begin(), selected.end(), [](const MidiNote& n) { return !n.muted; });
        ActionMenuItem(m, text(anyUnmuted ? "Mute" : "Unmute"), QStringLiteral("m"), none, [s] {
            // The ids are gathered when the item is chosen, so they follow the selection of that
            // moment.
            std::vector<std::string> ids;
            for (const MidiNote& n : s->notes().selectedNotes()) ids.push_back(n.id);
            s->notes().toggleNotesMuted(ids);
        });
        ActionMenuItem(m, text("Duplicate"), {}, none, [s] { s->notes().duplicateSelectedNotes(); });
        ActionMenuItem(m, text("Transpose Up an Octave"), {}, none, [s] { s->nudgeSelectedNotes(12, 0); });
        ActionMenuItem(m, text("Transpose Down an Octave"), {}, none, [s] { s->nudgeSelectedNotes(-12, 0); });
        m.addSeparator();
        ActionMenuItem(m, text("Delete"), {}, none, [s] { s->notes().deleteSelectedNotes(); });
    }
    m.addSeparator();
    ActionMenuItem(m, text("Select All"), {}, none, [s] { s->notes().selectAllNotes(); });
    // The selection may have changed above, so the canvas is redrawn.
    markDirty();
    return built;
}

} // namespace quorl::studio
