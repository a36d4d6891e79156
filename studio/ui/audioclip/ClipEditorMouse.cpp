/*
 * Turns mouse, wheel, pinch and context menu input on the clip canvas into view changes, transport
 * seeks and clip edits. A press picks one gesture, drag advances it on mouse moves and on edge
 * scrolling, and mouseUp commits the result and resets the state. Until release, a fade or marker
 * edit lives in fadePreview or preview, so one drag makes at most one stored edit. The view is the
 * pair originSample and pixelsPerSample, which wheel, pinch and edge scrolling rewrite. Adding,
 * moving and deleting markers all end in commitMarkers.
 */
#include "studio/ui/audioclip/ClipEditorCanvas.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "studio/model/values/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/arrangement/WheelInput.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"

namespace quorl::studio {

using namespace clipcanvas;

namespace clipcanvasmouse {

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }

} // namespace clipcanvasmouse

using clipcanvasmouse::text;

// ---------------------------------------------------------------- hit tests and snapping

std::optional<std::size_t> ClipEditorCanvas::marker(QPointF near, const AudioClip& clip) const {
    const ClipMapping mapping = map(clip);
    if (!mapping.map) return std::nullopt;
    // Positions are pushed in the map's marker order. Callers use the returned index directly on
    // clip.warp and preview, so the orders have to agree.
    std::vector<double> xs;
    for (const WarpMarker& m : mapping.map->markers) xs.push_back(zoom().x(mapping.markerSample(m)));
    return markerNear(xs, near.x());
}

// The step depends on the zoom as well as on the grid setting, because the current pixels per tick
// go into it. An empty result means there is no step to snap to.
std::optional<std::int64_t> ClipEditorCanvas::snapStep() const {
    const MusicalClock& clock = session.state().clock;
    return resolvedTicks(session.grid(), clock, pixelsPerTick(clock, pixelsPerSample), snapMinimumSpacing);
}

namespace clipcanvasmouse {

// Converts a pixel position to a sample that fits the integer type. Positions left of zero give 0,
// and so does NaN, because the negated test is true for it. The cap of 9.0e15 is below 2^53, so
// the cast can't overflow. The cast truncates: 1234.9 gives 1234.
std::int64_t sampleAt(const Zoom& zoom, double x) {
    const double s = zoom.sample(x);
    if (!(s > 0)) return 0;
    return static_cast<std::int64_t>(std::min(s, 9.0e15));
}

} // namespace clipcanvasmouse

// Snapping is done in ticks, since the grid is musical: sample to ticks, snap, and back to a
// sample. The result isn't held inside the clip here; drag passes the clip's start and length to
// selection for that.
std::int64_t ClipEditorCanvas::snapped(QPointF point, bool bypass) const {
    const std::int64_t s = clipcanvasmouse::sampleAt(zoom(), point.x());
    const auto step = snapStep();
    if (bypass || !step) return s;
    const MusicalClock& clock = session.state().clock;
    return clock.samplesForTicks(Snap::ticks(clock.ticksForSamples(s), step));
}

// Serves both the press on the ruler and each drag step after it, and moves the transport at once
// instead of at release. The clip's bounds play no part.
void ClipEditorCanvas::seek(QPointF point) {
    std::int64_t s = clipcanvasmouse::sampleAt(zoom(), point.x());
    // The modifiers held now, not those of the event that started the scrub.
    const Qt::KeyboardModifiers held = currentModifiers ? currentModifiers() : QGuiApplication::queryKeyboardModifiers();
    // Control turns snapping off, as it does for selections and markers. An empty step is handed
    // to Snap::ticks as it is.
    if (!Modifiers::fromQt(held).contains(Modifier::control)) {
        const MusicalClock& clock = session.state().clock;
        s = clock.samplesForTicks(Snap::ticks(clock.ticksForSamples(s), snapStep()));
    }
    session.transport().seek(s);
}

// Built on first use, which is why mouseUp tests the pointer before stopping it. The first
// callback shifts the view by pixels turned into samples: at 0.01 pixels per sample, a dx of 5
// moves the origin by 500. The second repeats the drag at the pointer, because the sample under a
// resting pointer changes when the view scrolls.
EdgeScroller& ClipEditorCanvas::scroller() {
    if (!edgeScroller) {
        edgeScroller = std::make_unique<EdgeScroller>(
            this,
            [this](double dx, double) {
                if (dx == 0) return false;
                originSample += dx / pixelsPerSample;
                markDirty();
                return true;
            },
            [this](QPointF point, Qt::KeyboardModifiers modifiers) { drag(point, Modifiers::fromQt(modifiers)); });
        edgeScroller->margin = 20;
        edgeScroller->baseSpeed = 240;
    }
    return *edgeScroller;
}

// ---------------------------------------------------------------- press, drag, release

void ClipEditorCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDown(event->position(), 1, Modifiers::fromQt(event->modifiers()));
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the first
// click has already gone through mouseDown and mouseUp with a count of 1.
void ClipEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseDown(event->position(), 2, Modifiers::fromQt(event->modifiers()));
}

// Targets are tried in a fixed order and the first hit takes the press: warp marker, ruler, fade
// handle, waveform. The marker test looks at x alone, so a marker wins at any height, even inside
// the ruler.
void ClipEditorCanvas::mouseDown(QPointF p, int clicks, Modifiers flags) {
    setFocus(Qt::MouseFocusReason);
    const AudioClip* found = clip();
    if (found == nullptr) return;
    const AudioClip clip = *found;
    if (const auto hit = marker(p, clip)) {
        // Deleting leaves the gesture at None, so moves before the release count as hovering and
        // the release commits nothing.
        if (clicks == 2) {
            removeMarker(*hit, clip);
        } else {
            gesture = Gestures::Marker{*hit};
            // The drag changes this copy, and clip.warp stays as the value that mouseUp compares
            // it with.
            preview = clip.warp;
            markDirty();
        }
        return;
    }
    if (p.y() < rulerHeight) {
        gesture = Gestures::Seek{};
        seek(p);
        return;
    }
    // One handle sits where the fade in ends, the other where the fade out begins. With start
    // 1000, length 5000, fade in 200 and fade out 300, they are at samples 1200 and 5700.
    const Fades f = fades(clip);
    const double handles[] = {zoom().x(double(clip.start + f.fadeIn)),
                              zoom().x(double(clip.start + clip.length - f.fadeOut))};
    // The fade in is tested first, so it wins where the two handles overlap, for instance on a
    // very short clip.
    for (int i = 0; i < 2; ++i)
        if (std::abs(p.x() - handles[i]) <= fadeHandleReach && p.y() >= 22 && p.y() <= 38) {
            fadePreview = Fades{clip.sound.fadeIn, clip.sound.fadeOut};
            gesture = Gestures::Fade{i == 0};
            return;
        }
    // A double click adds a marker just when the clip already has some. In an unwarped clip it
    // falls through and starts a selection like a single click.
    if (clicks == 2 && !clip.warp.empty()) {
        addMarker(p, clip);
        return;
    }
    // The false flag lets mouseUp tell a click from a drag: a click that never moved clears the
    // selection.
    gesture = Gestures::Select{snapped(p, flags.contains(Modifier::control)), false};
}

void ClipEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    // A held button without a gesture, as after a double click that added a marker, falls through
    // to the hover code.
    if ((event->buttons() & Qt::LeftButton) && !std::holds_alternative<Gestures::None>(gesture)) {
        EdgeScroller& edge = scroller();
        edge.update(p, event->modifiers(), QRectF(rect()), EdgeScroller::Axes::horizontal);
        drag(p, Modifiers::fromQt(event->modifiers()));
        return;
    }
    const AudioClip* found = clip();
    if (found == nullptr) return;
    const auto h = marker(p, *found);
    // Hover uses the same hit test as the press, so the cursor shows where a marker can be
    // grabbed. Repaint and cursor change happen when the index changes, not on each move.
    if (h != hoverMarker) {
        hoverMarker = h;
        markDirty();
        setCursor(h ? Qt::SizeHorCursor : Qt::ArrowCursor);
    }
}

void ClipEditorCanvas::drag(QPointF to, Modifiers flags) {
    const AudioClip* found = clip();
    if (found == nullptr) return;
    const AudioClip clip = *found;
    const bool bypass = flags.contains(Modifier::control);
    if (const auto* fade = std::get_if<Gestures::Fade>(&gesture)) {
        if (!fadePreview) return;
        // Offset of the pointer from the clip's start in samples. It is negative to the left of
        // the clip and can exceed the length to the right.
        const std::int64_t u = static_cast<std::int64_t>(std::trunc(zoom().sample(to.x()))) - clip.start;
        fadePreview = draggedFade(fade->isIn, u, clip.length, *fadePreview);
        // Starting from the clip's whole sound keeps gain, transpose and the rest as stored, so
        // just the fades differ in what is heard.
        ClipSound sound = clip.sound;
        sound.fadeIn = fadePreview->fadeIn;
        sound.fadeOut = fadePreview->fadeOut;
        session.clips().previewClipSound(clip.id, sound);
        markDirty();
    } else if (std::holds_alternative<Gestures::Seek>(gesture)) {
        seek(to);
    } else if (auto* select = std::get_if<Gestures::Select>(&gesture)) {
        const auto range = selection(select->anchor, snapped(to, bypass), clip.start, clip.length);
        // Moves that snap to the same range don't reach the session again.
        if (session.clips().clipSelection() != range) {
            session.clips().setClipSelection(range);
            markDirty();
        }
        // Set even when the range stayed the same, so any movement stops the release from clearing
        // the selection.
        select->moved = true;
    } else if (const auto* dragged = std::get_if<Gestures::Marker>(&gesture)) {
        if (!preview || dragged->index >= preview->size()) return;
        const ClipMapping mapping = map(clip);
        if (!mapping.map) return;
        const MusicalClock& clock = session.state().clock;
        double t = clock.ticksAtSample(zoom().sample(to.x())) - mapping.anchorTick;
        // Marker ticks count from anchorTick, but the grid counts from tick zero, so the anchor is
        // added before rounding and taken off after. With anchor 100, step 240 and t 150, the sum
        // 250 rounds to 240 and t becomes 140.
        if (const auto step = snapStep(); step && !bypass) {
            const double size = double(*step);
            t = std::round((mapping.anchorTick + t) / size) * size - mapping.anchorTick;
        }
        (*preview)[dragged->index].tick = draggedMarkerTick(*preview, dragged->index, t);
        markDirty();
    }
}

void ClipEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseUp();
}

void ClipEditorCanvas::mouseUp() {
    // Stopped first, because the scroller can call drag by itself and would go on changing the
    // previews while they are committed.
    if (edgeScroller) edgeScroller->stop();
    const AudioClip* found = clip();
    // If the clip is gone by now, nothing is committed, but the gesture and the previews are still
    // cleared below.
    const std::optional<AudioClip> clip = found != nullptr ? std::optional(*found) : std::nullopt;
    if (std::holds_alternative<Gestures::Fade>(gesture)) {
        bool committed = false;
        if (clip && fadePreview && *fadePreview != Fades{clip->sound.fadeIn, clip->sound.fadeOut}) {
            ClipSound sound = clip->sound;
            sound.fadeIn = fadePreview->fadeIn;
            sound.fadeOut = fadePreview->fadeOut;
            committed = session.clips().setClipSound(clip->id, sound, localized("Clip Fades"));
        }
        // What was heard while dragging ends here whether or not a step was made (a refused
        // commit would otherwise leave the preview playing).
        static_cast<void>(committed);
        session.clips().previewClipSound(std::nullopt, ClipSound{});
    } else if (const auto* select = std::get_if<Gestures::Select>(&gesture)) {
        if (!select->moved && session.clips().clipSelection()) session.clips().setClipSelection(std::nullopt);
    } else if (std::holds_alternative<Gestures::Marker>(gesture)) {
        // A press without a drag leaves preview equal to the stored markers, so no edit is made.
        // The fade branch compares in the same way.
        if (clip && preview && *preview != clip->warp) commitMarkers(*clip, *preview, localized("Move Warp Marker"));
    }
    gesture = Gestures::None{};
    preview.reset();
    fadePreview.reset();
    markDirty();
}

// ---------------------------------------------------------------- marker edits

void ClipEditorCanvas::commitMarkers(const AudioClip& clip, const std::vector<WarpMarker>& markers,
                                     const std::string& label) {
    const std::string id = clip.id;
    session.clips().setWarpMarkers(id, markers, label);
}

void ClipEditorCanvas::removeMarker(std::size_t index, const AudioClip& clip) {
    // Two markers are the fewest that deletion leaves. The menu disables its entry by the same
    // rule.
    if (clip.warp.size() <= 2 || index >= clip.warp.size()) return;
    std::vector<WarpMarker> markers = clip.warp;
    markers.erase(markers.begin() + std::ptrdiff_t(index));
    commitMarkers(clip, markers, localized("Delete Warp Marker"));
}

void ClipEditorCanvas::addMarker(QPointF at, const AudioClip& clip) {
    const ClipMapping mapping = ClipMapping::of(clip, session.state().clock, clip.warp);
    if (!mapping.map) return;
    double f = mapping.sourceFrame(zoom().sample(at.x()));
    const std::vector<std::int64_t> hits = onsets(clip);
    // The nearest hit is chosen by distance in the source, but whether it attracts the marker is
    // decided in pixels, so the pull feels alike at every zoom. Of two equally near hits, the
    // earlier in the list stays.
    if (!hits.empty()) {
        std::int64_t nearest = hits.front();
        for (std::int64_t h : hits)
            if (std::abs(double(h) - f) < std::abs(double(nearest) - f)) nearest = h;
        if (std::abs(zoom().x(mapping.timelineSample(double(nearest))) - at.x()) <= onsetSnapReach) f = double(nearest);
    }
    insertMarkers({static_cast<std::int64_t>(std::round(f))}, clip, mapping, localized("Add Warp Marker"));
}

void ClipEditorCanvas::insertMarkers(const std::vector<std::int64_t>& frames, const AudioClip& clip,
                                     const ClipMapping& mapping, const std::string& label) {
    if (!mapping.map) return;
    std::vector<WarpMarker> markers = clip.warp;
    for (std::int64_t a : frames) {
        // Keeps new markers strictly inside the source: frame 0 and the end frame are skipped.
        if (!(a > 0 && a < clip.sourceFrames)) continue;
        // The list already holds markers added earlier in this loop, so two hits closer together
        // than markerFrameRoom yield one marker, at the first.
        const bool crowded = std::any_of(markers.begin(), markers.end(), [a](const WarpMarker& m) {
            return std::abs(m.sourceFrame - a) < markerFrameRoom;
        });
        if (crowded) continue;
        // The tick is read from the present map, so the marker starts at the place the map already
        // gives that frame.
        markers.push_back({a, mapping.map->tickAtSourceFrame(double(a))});
    }
    // New markers were appended at the end, and the list has to be in source order again before it
    // is compared and committed.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const WarpMarker& x, const WarpMarker& y) { return x.sourceFrame < y.sourceFrame; });
    if (markers == clip.warp) return;
    commitMarkers(clip, markers, label);
}

void ClipEditorCanvas::quantizeMarkers(const AudioClip& clip) {
    // The step is the one resolved for the current zoom, so the same command can give a different
    // result after zooming.
    if (const auto step = snapStep(); step && *step > 0) session.clips().quantizeWarpMarkers(clip.id, *step, 1.0);
}

// ---------------------------------------------------------------- menu

std::unique_ptr<QMenu> ClipEditorCanvas::menu(QPointF at) {
    const AudioClip* found = clip();
    if (found == nullptr) return nullptr;
    const AudioClip clip = *found;
    auto menu = std::make_unique<QMenu>();
    // The actions run after this method has returned, so they capture copies of the clip and
    // guarded pointers. A QPointer becomes null when its object is destroyed, and each action
    // tests it first.
    QPointer<ClipEditorCanvas> self(this);
    QPointer<Session> owner(&session);
    const ClipMapping mapping = ClipMapping::of(clip, session.state().clock, clip.warp);
    if (!clip.warp.empty() && mapping.map) {
        if (const auto hit = marker(at, clip)) {
            QAction* remove = ActionMenuItem(*menu, text("Delete Marker"), {}, {}, [self, clip, index = *hit] {
                if (self) self->removeMarker(index, clip);
            });
            remove->setEnabled(clip.warp.size() > 2);
            menu->addSeparator();
        }
        ActionMenuItem(*menu, text("Add Marker Here"), {}, {}, [self, clip, at] {
            if (self) self->addMarker(at, clip);
        });
        ActionMenuItem(*menu, text("Add Markers at Hits"), {}, {}, [self, clip, mapping] {
            if (!self) return;
            // Hits outside the part of the source that the clip plays are left out. The range is
            // half open: a hit exactly at its end gets no marker.
            const FrameRange range = self->session.clips().sourceRange(clip);
            std::vector<std::int64_t> inside;
            for (std::int64_t f : self->onsets(clip))
                if (f >= range.start && f < range.end) inside.push_back(f);
            self->insertMarkers(inside, clip, mapping, localized("Markers at Hits"));
        });
        ActionMenuItem(*menu, text("Quantize Markers to Grid"), {}, {}, [self, clip] {
            if (self) self->quantizeMarkers(clip);
        });
        menu->addSeparator();
        ActionMenuItem(*menu, text("Reset Markers"), {}, {}, [owner, clip] {
            if (!owner) return;
            const double tempo = owner->clips().recordedTempo(clip).value_or(owner->state().clock.tempo());
            owner->clips().warpClip(clip.id, tempo, true);
        });
        ActionMenuItem(*menu, text("Unwarp"), {}, {}, [owner, id = clip.id] {
            if (!owner) return;
            owner->clips().unwarpClip(id);
        });
    } else {
        ActionMenuItem(*menu, text("Warp to Project Tempo"), {}, {}, [owner, clip] {
            if (!owner) return;
            const MusicalClock& clock = owner->state().clock;
            // A tempo already known for this clip wins. Otherwise the project tempo at the clip's
            // start is used, as the tempo may differ along the timeline.
            const auto known = owner->clips().knownTempos().find(clip.id);
            const double tempo = known != owner->clips().knownTempos().end()
                                     ? known->second.bpm
                                     : clock.tempoAtTick(clock.ticksForSamples(clip.start));
            owner->clips().warpClip(clip.id, tempo, true);
        });
    }
    return menu;
}

void ClipEditorCanvas::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> built = menu(event->pos());
    if (!built) return;
    // popup returns at once, so the menu must outlive this method. Ownership leaves the
    // unique_ptr, and Qt deletes the menu when it closes.
    QMenu* shown = built.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

// ---------------------------------------------------------------- wheel and pinch

void ClipEditorCanvas::wheelEvent(QWheelEvent* event) {
    const WheelInput input = WheelInput::of(*event);
    const double x = event->position().x();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
        // With Alt the platform may have moved a vertical wheel onto x.
        double d = input.dy != 0 ? input.dy : ((mods & Qt::AltModifier) ? input.dx : 0.0);
        if (!input.precise) d *= 6;
        // The exponent makes zoom steps multiply: d of 10 gives a factor of about 1.105, and d of
        // -10 undoes it.
        const Zoom next = zoomedAbout(zoom(), x, std::pow(1.01, d));
        // Scale and origin must be taken over together, since the new origin was computed for the
        // new scale. The pinch code does the same.
        pixelsPerSample = next.pixelsPerSample;
        originSample = next.originSample;
    } else {
        // A plain vertical wheel also scrolls sideways when there is no horizontal movement.
        // Dividing by the scale moves the content equally far on screen at every zoom.
        double d = input.dx != 0 ? input.dx : input.dy;
        if (!input.precise) d *= wheelNotchPoints;
        originSample -= d / pixelsPerSample;
    }
    event->accept();
    markDirty();
}

bool ClipEditorCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        // This local name hides the gesture member inside the block. A zoom value of 0.1 means a
        // factor of 1.1, and other native gestures go on to QWidget.
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const Zoom next = zoomedAbout(zoom(), gesture->position().x(), 1.0 + gesture->value());
            pixelsPerSample = next.pixelsPerSample;
            originSample = next.originSample;
            markDirty();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace quorl::studio
