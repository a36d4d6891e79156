// A press on the canvas: which gesture the following drags continue, and the presses that act
// at once (double-clicks, splits, tempo flag menus).
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"

#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/session/Session.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

using namespace canvasdrawing;

namespace {

// Height in pixels of the top band of the ruler where presses edit the loop; below it a press
// opens a tempo flag menu or seeks. The hover code holds the same height in its own constant, so
// change both together or the cursor will promise another gesture than the press starts.
constexpr double loopStrip = 16.0;
constexpr double loopEdgeReach = 6.0;

// The end is exclusive and in samples. A MIDI clip is placed in ticks, so start and length are
// added as ticks and converted once: tempo changes inside the clip then count towards its end. A
// clip that isn't audio must be MIDI, since the pointer is used unchecked.
std::int64_t endOf(const Clip& clip, const MusicalClock& clock) {
    if (const AudioClip* audio = clip.audio()) return audio->start + audio->length;
    const MidiClip* midi = clip.midi();
    return samplesForTicks(clock, midi->startTicks + midi->lengthTicks);
}

} // namespace

// The flags are passed by position, so their order here has to follow the order in which Keys
// takes them.
ArrangementCanvas::Keys ArrangementCanvas::Keys::of(Qt::KeyboardModifiers modifiers) noexcept {
    return Keys{modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)};
}

// Inverse of the mapping (sample - originSample) * pixelsPerSample used for drawing positions.
// With originSample 48000 and 0.01 pixels per sample, x = 100 gives 48000 + 10000 = 58000. Nothing
// is clamped here, so callers that need a position from zero on apply their own limit.
std::int64_t ArrangementCanvas::sampleAt(double x) const {
    const ArrangementViewport& viewport = session.arrangementViewport();
    return rounded(viewport.originSample + x / viewport.pixelsPerSample());
}

// ---------------------------------------------------------------- mouse events

void ArrangementCanvas::mousePressEvent(QMouseEvent* event) {
    // The right button belongs to the context menus.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press(event->position(), 1, event->modifiers());
}

// Qt sends the first click of a pair as an ordinary press and this event in place of the second.
// Whatever a single click does, such as selecting a clip or seeking, has therefore already
// happened when press() runs with a count of 2.
void ArrangementCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    press(event->position(), 2, event->modifiers());
}

// Tests the regions in a fixed order: ruler, automation lanes, take lanes, then the tool, clips
// and empty space. The first match wins, so the split and mute tools have no effect in the ruler
// or in automation and take lanes. hover() has to mirror this order.
void ArrangementCanvas::press(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers) {
    setFocus(Qt::MouseFocusReason);
    if (session.focus() != EditingFocus::arrangement) session.setFocus(EditingFocus::arrangement);
    const Keys keys = Keys::of(modifiers);
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, session.arrangementViewport(), QRectF(rect()),
                                   session.visibleAutomation(), takes);
    // Cleared before any branch can return, so that no gesture starts with the distance or the
    // latched state of the previous drag.
    dragStarted = false;
    dragLatched = false;
    dragDuplicate = false;
    dragDelta = 0;
    dragTrackDelta = 0;

    if (point.y() < rulerHeight) return beginRulerGesture(point, clickCount, modifiers);
    if (const auto lane = layout.automationLane(point))
        return beginAutomationGesture(point, lane->owner, lane->rect, clickCount, keys.control);
    if (const auto take = layout.takeLane(point)) {
        const std::int64_t s = sampleAt(point.x());
        // Control bypasses the snapping. The limit at zero is needed because a point left of the
        // project start yields a negative sample.
        const std::int64_t anchor = std::max<std::int64_t>(keys.control ? s : snappedSample(s, false), 0);
        const std::string& trackID = laneState.tracks.notes()[static_cast<std::size_t>(take->trackIndex)].id;
        gesture = Gestures::Comp{trackID, take->lane, anchor, point};
        return;
    }

    switch (session.arrangementTool()) {
    case ArrangementTool::split: {
        if (const auto hit = layout.hitClip(point)) {
            if (const auto at = splitPoint(hit->clip, point.x(), keys.control)) {
                std::vector<std::string> ids;
                // A cut on a selected clip goes through every selected clip that strictly spans
                // the position; on an unselected clip it cuts that one alone. With selected clips
                // at 0–1000, 500–1500 and 1200–2000, a cut at 800 takes the first two.
                if (session.selection().clipIDs.count(hit->clip.id()) != 0) {
                    for (const Clip& clip : session.clips().selectedClips())
                        if (startOf(clip, laneState.clock) < *at && endOf(clip, laneState.clock) > *at)
                            ids.push_back(clip.id());
                } else {
                    ids.push_back(hit->clip.id());
                }
                const std::vector<std::string> pieces = session.clips().splitClips(ids, *at);
                if (!pieces.empty()) {
                    Selection selection = session.selection();
                    // The clip selection becomes the clips that were cut plus the ids returned for
                    // the pieces, so selected clips that the cut missed drop out. When nothing was
                    // split, the selection stays as it was.
                    selection.clipIDs = std::set<std::string>(ids.begin(), ids.end());
                    selection.clipIDs.insert(pieces.begin(), pieces.end());
                    session.setSelection(std::move(selection));
                }
                splitHover.reset();
            }
        }
        setNeedsDisplay();
        return;
    }
    case ArrangementTool::mute:
        gesture = Gestures::MutePaint{};
        // Must come before paintMute(): an empty value makes the clip under this press decide
        // whether the whole stroke mutes or unmutes.
        mutePaint.reset();
        paintMute(point);
        return;
    case ArrangementTool::pointer:
        break;
    }

    if (const auto hit = layout.hitClip(point)) {
        const Clip& clip = hit->clip;
        if (clickCount == 2) {
            const std::string id = clip.id();
            session.notes().openEditor(id);
            return;
        }
        if (keys.shift || keys.command) {
            session.clips().selectClip(clip.id(), true);
            // Selecting with Shift or Command can also take the clip out of the selection. In that
            // case the press ends here, as there is no selected clip left to drag.
            if (session.selection().clipIDs.count(clip.id()) == 0) {
                setNeedsDisplay();
                return;
            }
        } else {
            session.clips().selectClip(clip.id(), false);
        }
        const auto selectOnly = [&] {
            Selection selection = session.selection();
            selection.clipIDs = {clip.id()};
            session.setSelection(std::move(selection));
        };
        switch (hit->zone) {
        case ArrangementLayout::ClipHit::Zone::body:
            // Keeps the distance from the clip's start to the pointer, so the clip doesn't jump to
            // the pointer when the drag begins. A clip at 48000 pressed at 50000 stores 2000.
            gesture = Gestures::Move{clip, sampleAt(point.x()) - startOf(clip, laneState.clock), hit->trackIndex, point};
            break;
        case ArrangementLayout::ClipHit::Zone::leftEdge:
        case ArrangementLayout::ClipHit::Zone::rightEdge:
            selectOnly();
            gesture = Gestures::Trim{clip, hit->zone == ArrangementLayout::ClipHit::Zone::leftEdge};
            break;
        case ArrangementLayout::ClipHit::Zone::repeatHandle:
            // A repeat keeps a wider selection when the clip belongs to it, whereas a trim above
            // narrows it to the one clip. The selection is settled before repeatPattern() is
            // asked, and without a pattern no repeat gesture starts.
            if (session.selection().clipIDs.count(clip.id()) == 0) selectOnly();
            repeatEnd.reset();
            // Copies are linked unless Option is held at the press.
            repeatLinked = !keys.option;
            if (auto pattern = session.clips().repeatPattern())
                gesture = Gestures::RepeatClip{std::make_shared<const RepeatPattern>(std::move(*pattern))};
            break;
        }
        setNeedsDisplay();
        return;
    }

    // Empty lane space.
    if (const auto index = layout.trackIndex(point.y())) {
        const Track track = laneState.tracks.notes()[static_cast<std::size_t>(*index)];
        // Comes before the track selection and the marquee, so a double-click starts no drag.
        if (clickCount == 2) return createClipByDoubleClick(track, point.x());
        std::vector<std::string> order;
        order.reserve(laneState.tracks.notes().size());
        for (const Track& t : laneState.tracks.notes()) order.push_back(t.id);
        Selection selection = session.selection();
        selection.selectTrack(track.id, keys.shift ? TrackSelectExtend::yes : TrackSelectExtend::no,
                              keys.command ? TrackSelectToggle::yes : TrackSelectToggle::no, order);
        if (selection != session.selection()) session.setSelection(std::move(selection));
    }
    // With Shift or Command, the clips selected so far are handed to the marquee as its base;
    // otherwise the clip selection is cleared and the base is empty. Space below the last track
    // gets here too, without selecting a track.
    std::set<std::string> base;
    if (keys.shift || keys.command)
        base = session.selection().clipIDs;
    else
        session.clips().clearClipSelection();
    const ArrangementViewport& viewport = session.arrangementViewport();
    // The corner is stored in content coordinates, a sample and a y without ruler and scroll
    // offset, so it stays on the same content if the view scrolls during the drag. If rulerHeight
    // were 40 and scrollY 100, a press at y = 90 would be stored as 150.
    gesture = Gestures::Marquee{viewport.originSample + point.x() / viewport.pixelsPerSample(),
                                point.y() - rulerHeight + viewport.scrollY, std::move(base)};
    setNeedsDisplay();
}

void ArrangementCanvas::beginRulerGesture(QPointF at, int clickCount, Qt::KeyboardModifiers modifiers) {
    const Keys keys = Keys::of(modifiers);
    const ArrangementViewport& viewport = session.arrangementViewport();
    const double x = at.x();
    const std::int64_t s = sampleAt(x);
    if (at.y() < loopStrip) {
        if (const auto loop = session.transport().loopRange()) {
            const FrameRange range = *loop;
            const double left = (static_cast<double>(range.start) - viewport.originSample) * viewport.pixelsPerSample();
            const double right = (static_cast<double>(range.end) - viewport.originSample) * viewport.pixelsPerSample();
            // Edges are tested before the body, and the left before the right, so that a very
            // short loop can still be resized. With edges at 100 and 104, x = 103 takes the left
            // edge, and x from 106 up to just under 110 takes the right one.
            if (std::abs(x - left) < loopEdgeReach) {
                gesture = Gestures::LoopEdge{range, true};
                return;
            }
            if (std::abs(x - right) < loopEdgeReach) {
                gesture = Gestures::LoopEdge{range, false};
                return;
            }
            if (left < x && x < right) {
                if (clickCount == 2) {
                    // Switches the loop on or off and keeps its range.
                    session.transport().setLoop(range, !session.transport().loopEnabled());
                    setNeedsDisplay();
                    return;
                }
                // Stores the grab distance from the loop's start, as a clip move does, so the loop
                // keeps its place under the pointer.
                gesture = Gestures::LoopMove{range, s - range.start};
                return;
            }
        }
        if (clickCount == 2) {
            session.transport().loopBar(s);
            setNeedsDisplay();
            return;
        }
        // The anchor of a new loop always snaps.
        gesture = Gestures::LoopCreate{snappedSample(s, false)};
        return;
    }
    // Each flag is widened by 3 pixels on every side to make it easier to hit; menuFor() uses the
    // same margin.
    for (const TempoFlag& flag : tempoFlags()) {
        if (!flag.rect.adjusted(-3, -3, 3, 3).contains(at)) continue;
        // Popped up, never run: a mouse handler starts no nested loop.
        QMenu* menu = tempoMenu(flag.change, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at.toPoint()));
        return;
    }
    gesture = Gestures::Seek{};
    session.transport().seek(keys.control ? s : snappedSample(s, false));
}

// Collects clips for one mute stroke without changing them yet. The first clip hit sets the target
// to the opposite of its own state: starting on an unmuted clip makes a muting stroke, and later
// clips join with that target whatever their own state is.
void ArrangementCanvas::paintMute(QPointF at) {
    const ShownTakeLanes takes = shownTakeLanes();
    const ArrangementLayout layout(laneState, session.arrangementViewport(), QRectF(rect()),
                                   session.visibleAutomation(), takes);
    const auto hit = layout.hitClip(at);
    if (!hit) return;
    MutePaint paint = mutePaint.value_or(MutePaint{{}, !(hit->clip.audio() ? hit->clip.audio()->muted
                                                                           : hit->clip.midi()->muted)});
    // A clip already in the stroke changes nothing, so moving back and forth over it costs no
    // repaint.
    if (!paint.ids.insert(hit->clip.id()).second) return;
    mutePaint = std::move(paint);
    setNeedsDisplay();
}

// Snaps first and tests afterwards, because snapping can carry the position out of the clip. Both
// limits are strict, as a cut on an edge would leave an empty piece: for a clip at 0–1000, a
// snapped 1000 gives nothing. The hover mark and the press share this method and so agree on the
// place.
std::optional<std::int64_t> ArrangementCanvas::splitPoint(const Clip& clip, double x, bool bypass) const {
    const std::int64_t d = snappedSample(sampleAt(x), bypass);
    if (startOf(clip, laneState.clock) < d && d < endOf(clip, laneState.clock)) return d;
    return std::nullopt;
}

void ArrangementCanvas::createClipByDoubleClick(const Track& track, double x) {
    const std::string id = track.id;
    const auto selectOnly = [&] {
        std::vector<std::string> order;
        for (const Track& t : laneState.tracks.notes()) order.push_back(t.id);
        Selection selection = session.selection();
        selection.selectTrack(id, TrackSelectExtend::no, TrackSelectToggle::no, order);
        if (selection != session.selection()) session.setSelection(std::move(selection));
    };
    const std::int64_t s = sampleAt(x);
    if (track.kind == TrackKind::bus) return selectOnly();
    if (!track.input.notes) {
        // The panel is given just a track id, so the playhead is moved beforehand to mark the
        // place that was clicked.
        session.transport().seek(snappedSample(s, false));
        selectOnly();
        // The panel opens after the press has returned: no nested loop inside a mouse handler.
        QPointer<ArrangementCanvas> self(this);
        QTimer::singleShot(0, this, [self, id] {
            if (self) self->session.presentImportPanel(id);
        });
        return;
    }
    const MusicalClock& clock = laneState.clock;
    std::int64_t t = ticksForSamples(clock, s);
    // Length of a bar with 3840 ticks to the whole note: 3/4 gives 3 * 960 = 2880. Both parts of
    // the meter are raised to at least 1, which rules out a division by zero.
    const std::int64_t bar =
        static_cast<std::int64_t>(std::max(clock.numerator(), 1)) * (3840 / std::max(clock.denominator(), 1));
    // Rounds down to the start of the bar: with 2880 ticks per bar, 5000 becomes 2880. Division
    // truncates towards zero, and the limit at zero in the next call deals with negative
    // positions.
    if (bar > 0) t = (t / bar) * bar;
    session.notes().createMidiClip(id, std::max<std::int64_t>(t, 0), std::nullopt, true);
}

} // namespace quorl::studio
