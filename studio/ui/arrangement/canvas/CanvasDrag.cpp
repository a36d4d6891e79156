// The drags of a gesture and its release: previews while the button is held, one commit when
// it comes up.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/MarqueeView.h"

#include "studio/model/text/Localized.h"
#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/session/Session.h"

#include <QCursor>
#include <QMouseEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorl::studio {

using namespace canvasdrawing;

namespace {

// Turns pointer moves into previews and the release into edits. mouseMoveEvent feeds the edge
// scroller and then drag, which branches on the gesture variant and leaves its result in preview
// members, the transport or the selection. release takes the gesture out of the canvas and
// branches on the same variant to commit what drag stored last, so the two must agree on those
// members. Marquee and Seek take effect while the button is held and have no commit of their own.
constexpr double moveThreshold = 4.0;
// Horizontal points. Below this a comp gesture has no preview, which release reads as a click.
constexpr double compThreshold = 3.0;
// In samples; the least length that dragging a loop edge can leave.
constexpr std::int64_t shortestLoop = 8192;

} // namespace

void ArrangementCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) return hover(event->position(), event->modifiers());
    if (!event->buttons().testFlag(Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    const QPointF point = event->position();
    if (!std::holds_alternative<Gestures::None>(gesture)) {
        // These two gestures depend on the pointer's height as well as its x, so they may scroll
        // vertically too; the others scroll in time alone. The scrolling area leaves out the
        // ruler.
        const bool both = std::holds_alternative<Gestures::Marquee>(gesture) ||
                          std::holds_alternative<Gestures::Move>(gesture);
        scroller().update(point, event->modifiers(), QRectF(0.0, rulerHeight, width(), height() - rulerHeight),
                          both ? EdgeScroller::Axes::both : EdgeScroller::Axes::horizontal);
    }
    drag(point, event->modifiers(), event);
}

void ArrangementCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    release();
}

void ArrangementCanvas::drag(QPointF to, Qt::KeyboardModifiers modifiers, const QMouseEvent* event) {
    const Keys keys = Keys::of(modifiers);
    // Control turns snapping off for this move, and the key is read afresh each time, so it can be
    // pressed or let go in mid-drag.
    const bool bypass = keys.control;
    const std::int64_t n = sampleAt(to.x());
    const ArrangementViewport& viewport = session.arrangementViewport();
    const auto setDragCursor = [this](DragCursor wanted) {
        // Moves arrive in quick succession, so the cursor is touched just when the wanted one
        // differs from the one set last.
        if (dragCursor == wanted) return;
        dragCursor = wanted;
        switch (wanted) {
        case DragCursor::closedHand: setCursor(Qt::ClosedHandCursor); break;
        case DragCursor::dragCopy: setCursor(Qt::DragCopyCursor); break;
        case DragCursor::link: setCursor(linkCursor()); break;
        case DragCursor::repeat: setCursor(repeatCursor()); break;
        case DragCursor::none: unsetCursor(); break;
        }
    };

    if (auto* loop = std::get_if<Gestures::LoopCreate>(&gesture)) {
        // The anchor stays put and the range is put in order, so dragging to the left of it works
        // as well. Creating a loop also turns looping on, while moving or resizing one keeps the
        // current setting.
        const std::int64_t u = snappedSample(n, bypass);
        session.transport().previewLoop(FrameRange{std::min(u, loop->anchor), std::max(u, loop->anchor)}, true);
    } else if (auto* loopMove = std::get_if<Gestures::LoopMove>(&gesture)) {
        // The start is snapped and the original length added to it, so the loop never changes
        // length. With an original of 1000 to 5000, a grab of 500 and the pointer at 2500 without
        // snapping, the result is 2000 to 6000.
        const std::int64_t start = snappedSample(n - loopMove->grab, bypass);
        session.transport().previewLoop(FrameRange{start, start + loopMove->original.end - loopMove->original.start},
                            session.transport().loopEnabled());
    } else if (auto* edge = std::get_if<Gestures::LoopEdge>(&gesture)) {
        // For an original of 10000 to 50000, the right edge dragged to 5000 stops at 10000 + 8192
        // = 18192, and the left edge dragged to 60000 stops at 50000 - 8192 = 41808.
        const std::int64_t t = snappedSample(n, bypass);
        const FrameRange original = edge->original;
        // A dragged edge always leaves a loop of the shortest length, also past the other edge.
        const FrameRange range = edge->left ? FrameRange{std::min(original.end - shortestLoop, t), original.end}
                                            : FrameRange{original.start, std::max(original.start + shortestLoop, t)};
        session.transport().previewLoop(range, session.transport().loopEnabled());
    } else if (auto* marquee = std::get_if<Gestures::Marquee>(&gesture)) {
        // The press is kept as a sample and a content height, and projected through the current
        // viewport on each move. That way the first corner stays on the same music while the edge
        // scroller moves the view.
        const double x0 = (marquee->originSample - viewport.originSample) * viewport.pixelsPerSample();
        const double y0 = marquee->originY + rulerHeight - viewport.scrollY;
        const QRectF area(std::min(to.x(), x0), std::min(to.y(), y0), std::abs(to.x() - x0), std::abs(to.y() - y0));
        marqueeRect = area;
        // The marquee view's own coordinates begin below the ruler, so the rectangle is shifted up
        // by the ruler's height.
        marqueeView->setMarqueeRect(area.translated(0.0, -rulerHeight));
        const ShownTakeLanes takes = shownTakeLanes();
        const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
        // The lane of each track, measured once; a clip's rectangle is its lane's, 2 points in,
        // between its start and end (as the layout places clips), without copying the clip.
        std::unordered_map<std::string_view, QRectF> laneOf;
        const auto& tracks = laneState.tracks.notes();
        // The keys are views of the ids held in laneState, so the map is good only as long as that
        // track list stands.
        for (std::size_t i = 0; i < tracks.size(); ++i)
            laneOf.emplace(tracks[i].id, layout.laneRect(static_cast<int>(i)).adjusted(0.0, 2.0, 0.0, -2.0));
        const double pps = viewport.pixelsPerSample();
        const auto rectOf = [&](const QRectF& lane, double start, double end) {
            // A clip is at least 3 points wide here, so a very short one can still be caught: 100
            // samples at 0.01 points per sample would be 1 point and are measured as 3.
            const double x = (start - viewport.originSample) * pps;
            return QRectF(x, lane.top(), std::max((end - viewport.originSample) * pps - x, 3.0), lane.height());
        };
        // Each move starts again from the base selection rather than from the last result, so a
        // clip the rectangle has left drops out again unless the base holds it.
        std::set<std::string> chosen = marquee->base;
        std::vector<std::pair<const std::string*, QRectF>> crossed;
        crossed.reserve(laneState.audioClips.notes().size() + laneState.midiClips.notes().size());
        const auto cross = [&](const std::string& id, const std::string& trackID, double start, double end) {
            const auto found = laneOf.find(trackID);
            // A clip whose track has no lane in the map can be neither chosen nor redrawn.
            if (found == laneOf.end()) return;
            const QRectF r = rectOf(found->second, start, end);
            crossed.emplace_back(&id, r);
            // QRectF counts a rectangle of no width or no height as crossing nothing, so a
            // perfectly straight drag catches no clip.
            if (r.intersects(area)) chosen.insert(id);
        };
        for (const AudioClip& clip : laneState.audioClips.notes())
            cross(clip.id, clip.trackID, static_cast<double>(clip.start), static_cast<double>(clip.start + clip.length));
        const MusicalClock& clock = laneState.clock;
        for (const MidiClip& clip : laneState.midiClips.notes()) {
            // The end is converted from its own tick and the start taken off, because a number of
            // ticks can last longer or shorter depending on the tempo where it lies. Converting
            // the length by itself would measure it from the beginning of the project.
            const std::int64_t first = clock.samplesForTicks(clip.startTicks);
            cross(clip.id, clip.trackID, static_cast<double>(first),
                  static_cast<double>(first) +
                      static_cast<double>(clock.samplesForTicks(clip.startTicks + clip.lengthTicks) - first));
        }
        const std::set<std::string>& current = session.selection().clipIDs;
        std::vector<std::string> changed;
        // Both sets are sorted, as the algorithm requires, and its output is sorted too, which the
        // binary search below relies on. With a and b chosen and b and c current, the changed ids
        // are a and c: those that joined and those that left.
        std::set_symmetric_difference(chosen.begin(), chosen.end(), current.begin(), current.end(),
                                      std::back_inserter(changed));
        // The marquee rectangle has been passed on by now, so an unchanged selection needs neither
        // a new session state nor a redraw of clips.
        if (changed.empty()) return;
        Selection selection = session.selection();
        selection.clipIDs = chosen;
        session.setSelection(std::move(selection));
        if (tilesShown()) {
            // Each changed clip on its own, from the rectangles just measured.
            const QPointF content(viewport.originSample * viewport.pixelsPerSample(), viewport.scrollY - rulerHeight);
            // The measured rectangles are relative to the canvas, and the offset takes them to
            // content coordinates. The margin of 3 points takes in what is drawn just outside a
            // clip's edge.
            for (const auto& [id, r] : crossed)
                if (std::binary_search(changed.begin(), changed.end(), *id))
                    invalidateTiles(r.adjusted(-3.0, -3.0, 3.0, 3.0).translated(content));
        }
        // The revision is read after the selection is set, so it belongs to the state that already
        // holds this choice. The set is moved from last, since the steps above still need it.
        marqueeRedrawn = MarqueeRedrawn{session.state().revision, std::move(chosen)};
    } else if (auto* move = std::get_if<Gestures::Move>(&gesture)) {
        const bool wasStarted = dragStarted;
        if (!dragStarted) {
            // The distance is measured in a straight line: 3 across and 2 down is about 3.6 and
            // still a click, 3 and 3 is about 4.2 and starts the drag. Until then no move state is
            // touched and release commits nothing.
            if (std::hypot(to.x() - move->grab.x(), to.y() - move->grab.y()) < moveThreshold) return;
            // The earliest start among the selected clips is worked out once, as the drag starts,
            // and kept for the rest of it. If no selected clip is found, the grabbed clip's start
            // serves.
            const auto& selected = session.selection().clipIDs;
            std::optional<std::int64_t> earliest;
            for (const Clip& clip : laneState.allClips())
                if (selected.count(clip.id()) != 0) {
                    const std::int64_t start = startOf(clip, laneState.clock);
                    earliest = earliest ? std::min(*earliest, start) : start;
                }
            dragEarliest = earliest.value_or(startOf(move->grabbed, laneState.clock));
            dragStarted = true;
        }
        // Pulling an audio clip more than 6 points below the canvas hands it over to a source
        // drag. This needs a real mouse event, so a call that passes none cannot begin one.
        if (const AudioClip* audio = move->grabbed.audio();
            audio != nullptr && event != nullptr && to.y() > height() + 6.0) {
            scroller().stop();
            const AudioClip clip = *audio; // the gesture that holds it ends now
            beginSourceDrag(clip, to);
            return;
        }
        const bool wasDuplicate = dragDuplicate;
        const std::int64_t oldDelta = dragDelta;
        const int oldTrackDelta = dragTrackDelta;
        dragDuplicate = keys.option;
        // Shift matters here only together with Option: Option alone duplicates, both duplicate as
        // linked, and Shift alone is a plain move.
        dragLinked = keys.shift && keys.option;
        setDragCursor(dragLinked ? DragCursor::link : dragDuplicate ? DragCursor::dragCopy : DragCursor::closedHand);
        const ShownTakeLanes takes = shownTakeLanes();
        const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
        std::vector<MovePreview> before;
        // A small redraw is enough when the drag was already running, the duplicate mode is the
        // same and no tiles are shown. Otherwise control falls through to the full redraw at the
        // end.
        const bool narrow = wasStarted && wasDuplicate == dragDuplicate && !tilesShown();
        // The preview is built from the canvas's current deltas, so the old rectangles must be
        // taken before the deltas change below.
        if (narrow) before = movePreview(layout);
        const std::int64_t original = startOf(move->grabbed, laneState.clock);
        dragDelta = snappedDelta(n - move->grabOffset, original, bypass);
        dragTrackDelta = layout.rawTrackIndex(to.y()) - move->originIndex;
        if (narrow) {
            // Only the preview moved: the clips where it was and where it is are redrawn.
            if (dragDelta == oldDelta && dragTrackDelta == oldTrackDelta) return;
            QRegion dirty;
            const QRectF visible(rect());
            const auto add = [&](const std::vector<MovePreview>& previews) {
                for (const MovePreview& preview : previews) {
                    // Each rectangle is widened, cut to the canvas and rounded outwards to whole
                    // pixels, so no fringe of the old preview stays behind.
                    const QRectF area = preview.rect.adjusted(-3.0, -3.0, 3.0, 3.0).intersected(visible);
                    if (!area.isEmpty()) dirty += area.toAlignedRect();
                }
            };
            add(before);
            add(movePreview(layout));
            // The report takes the one rectangle around all the dirty areas, while the widget
            // update gets the exact region.
            tell({TileCall::Kind::canvasDisplay, dirty.boundingRect()});
            update(dirty);
            return;
        }
    } else if (auto* trim = std::get_if<Gestures::Trim>(&gesture)) {
        const Clip clip = trim->clip;
        updateTrimPreview(clip, trim->left, n, bypass);
    } else if (auto* repeat = std::get_if<Gestures::RepeatClip>(&gesture)) {
        // Without a pattern no end is set, and release then repeats nothing.
        if (repeat->pattern) repeatEnd = repeatTarget(*repeat->pattern, n, bypass);
        // Repeats are linked unless Option is held, and the state at the last move is the one
        // release uses.
        repeatLinked = !keys.option;
        setDragCursor(keys.option ? DragCursor::repeat : DragCursor::link);
    } else if (auto* automation = std::get_if<Gestures::Automation>(&gesture)) {
        // The index was taken at the press, so it is checked against the preview's points before
        // it is used.
        if (!automationPreview || automation->index < 0 ||
            automation->index >= static_cast<int>(automationPreview->points.size()))
            return;
        const ShownTakeLanes takes = shownTakeLanes();
        const ArrangementLayout layout(laneState, viewport, QRectF(rect()), session.visibleAutomation(), takes);
        const auto lane = layout.automationRect(automation->trackID);
        if (!lane) return;
        const MusicalClock& clock = laneState.clock;
        const std::optional<std::int64_t> step =
            bypass ? std::nullopt : SnapGrid::of(clock, session.grid(), viewport.pixelsPerSample()).step;
        std::int64_t tick = Snap::ticks(ticksForSamples(clock, n), step);
        auto& points = automationPreview->points;
        const auto index = static_cast<std::size_t>(automation->index);
        // A point stays at least one tick from each neighbour, so the order of the points and the
        // index held by the gesture remain valid. Between neighbours at 480 and 960 it can reach
        // 481 to 959.
        if (index > 0) tick = std::max(tick, points[index - 1].tick + 1);
        if (index + 1 < points.size()) tick = std::min(tick, points[index + 1].tick - 1);
        tick = std::max<std::int64_t>(tick, 0);
        points[index].tick = tick;
        // The height is measured within the row less 6 points at top and bottom, upwards from the
        // bottom. In a row 60 high that ends at 160, a pointer at 130 gives (160 - 6 - 130) / 48 =
        // 0.5.
        points[index].value =
            automation->parameter.valueAtPosition((lane->bottom() - 6.0 - to.y()) / (lane->height() - 12.0));
    } else if (auto* comp = std::get_if<Gestures::Comp>(&gesture)) {
        // Coming back close to the press drops the preview again, so letting go there counts as a
        // click.
        if (std::abs(to.x() - comp->origin.x()) < compThreshold) {
            compPreview.reset();
            return;
        }
        const std::int64_t e = std::max<std::int64_t>(bypass ? n : snappedSample(n, false), 0);
        // An end on the anchor would make an empty range, so there is no preview in that case
        // either.
        if (e == comp->anchor)
            compPreview.reset();
        else
            compPreview = CompPreview{comp->trackID, comp->lane, FrameRange{std::min(comp->anchor, e),
                                                                            std::max(comp->anchor, e)}};
    } else if (std::holds_alternative<Gestures::Seek>(gesture)) {
        // The transport follows the pointer directly, so release has nothing left to do for this
        // gesture.
        session.transport().seek(bypass ? std::max<std::int64_t>(n, 0) : snappedSample(n, false));
    } else if (std::holds_alternative<Gestures::MutePaint>(gesture)) {
        paintMute(to);
    } else {
        return;
    }
    // Reached by the branches that did not return early; they redraw the whole canvas.
    setNeedsDisplay();
}

void ArrangementCanvas::release() {
    // The scroller may not exist yet, and asking for it through the accessor is not needed just to
    // stop it.
    if (edgeScroller) edgeScroller->stop();
    marqueeRedrawn.reset();
    // The gesture leaves the canvas before anything is committed: a commit refreshes, and the
    // refresh may redraw with the state it brings.
    Gesture ended = std::exchange(gesture, Gestures::None{});
    if (std::holds_alternative<Gestures::LoopCreate>(ended) || std::holds_alternative<Gestures::LoopMove>(ended) ||
        std::holds_alternative<Gestures::LoopEdge>(ended)) {
        // The previews went to the transport itself, so its present range is what gets committed.
        session.transport().setLoop(session.transport().loopRange(), session.transport().loopEnabled());
    } else if (std::holds_alternative<Gestures::Move>(ended)) {
        // A press that never passed the threshold leaves the clips alone.
        if (dragStarted)
            session.clips().moveClips(session.selection().clipIDs, dragDelta, dragTrackDelta, dragDuplicate,
                                      dragLinked);
    } else if (auto* trim = std::get_if<Gestures::Trim>(&ended)) {
        // Taking the preview out before the commit means that a redraw during the commit no longer
        // finds it. The branches below do the same with theirs.
        if (const auto preview = std::exchange(trimPreview, std::nullopt))
            commitTrim(trim->clip, preview->start, preview->length);
    } else if (auto* repeat = std::get_if<Gestures::RepeatClip>(&ended)) {
        if (const auto end = std::exchange(repeatEnd, std::nullopt); end && repeat->pattern)
            session.clips().repeatSelection(*repeat->pattern, *end, repeatLinked);
    } else if (auto* automation = std::get_if<Gestures::Automation>(&ended)) {
        // The lane's whole list of points is written, not just the one that was dragged.
        if (auto preview = std::exchange(automationPreview, std::nullopt))
            session.automation().setAutomation(automation->trackID, automation->parameter, preview->points,
                                               localized("Automation"));
    } else if (auto* comp = std::get_if<Gestures::Comp>(&ended)) {
        std::optional<FrameRange> range;
        if (const auto preview = std::exchange(compPreview, std::nullopt)) {
            range = preview->range;
        } else {
            // A click without movement comps the whole take under it.
            const std::int64_t s = sampleAt(comp->origin.x());
            for (const Clip& take : laneState.takesOn(comp->trackID, comp->lane)) {
                const std::int64_t start = startOf(take, laneState.clock);
                const std::int64_t length =
                    take.audio() ? take.audio()->length
                                 : samplesForTicks(laneState.clock, take.midi()->startTicks + take.midi()->lengthTicks) -
                                       start;
                // The end is exclusive, so with takes at 0 to 1000 and 1000 to 2000 a click at
                // 1000 picks the second. The first match in the list wins.
                if (start <= s && s < start + length) {
                    range = FrameRange{start, start + length};
                    break;
                }
            }
        }
        // A click where no take lies leaves the range empty and comps nothing.
        if (range) {
            const std::string trackID = comp->trackID;
            const int lane = comp->lane;
            session.clips().compTake(trackID, lane, range->start, range->end, localized("Comp"));
        }
    } else if (std::holds_alternative<Gestures::MutePaint>(ended)) {
        // All painted clips go in one call with one mute state, rather than one edit for each
        // clip.
        if (const auto paint = std::exchange(mutePaint, std::nullopt))
            session.clips().setClipsMuted(std::vector<std::string>(paint->ids.begin(), paint->ids.end()), paint->muted);
    }
    gesture = Gestures::None{};
    marqueeRect.reset();
    marqueeView->setMarqueeRect(std::nullopt);
    trimPreview.reset();
    // Cleared after the commits, because the move branch still has to read it.
    dragStarted = false;
    if (dragCursor != DragCursor::none) {
        dragCursor = DragCursor::none;
        unsetCursor();
    }
    setNeedsDisplay();
}

} // namespace quorl::studio
