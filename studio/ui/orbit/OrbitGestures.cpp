/*
 * Turns mouse and wheel input on the disc into previews, and the previews into note edits. A press
 * picks one gesture from what lies under the pointer, the drag mode and the modifiers; drag
 * updates that gesture's preview and calls buildNotes; release writes the result to the clip and
 * resetGesture clears everything. Wheel input either turns the disc or changes a note's velocity,
 * which is written after a pause. Positions are handled as turns, fractions of a full circle, and
 * converted to ticks through the focused ring's cycle and offset.
 */
#include "studio/ui/orbit/OrbitCanvas.h"

#include <QMouseEvent>
#include <QPointer>
#include <QUuid>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace orbitgestures {

constexpr double fullTurn = 6.283185307179586;

// Writes identify notes by id, so each painted hit needs one of its own to be added as a separate
// note.
std::string newNoteID() {
    return "note-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Rounds halves away from zero to a whole number of ticks.
std::int64_t roundTicks(double v) { return static_cast<std::int64_t>(std::llround(v)); }

// The nearest multiple of a positive step, halves away from zero.
std::int64_t snapAway(std::int64_t v, std::int64_t s) {
    // A zero or negative step means no snapping, which also keeps the division below from dividing
    // by zero.
    if (s <= 0) return v;
    // Integer division truncates toward zero, so half a step is added away from zero first. With s
    // = 4, 6 becomes 8 / 4 * 4 = 8 and -7 becomes -9 / 4 * 4 = -8.
    return (v >= 0 ? (v + s / 2) : (v - s / 2)) / s * s;
}

// Command is Ctrl here, Option Alt and Control Meta.
bool command(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier); }
bool option(Qt::KeyboardModifiers m) { return m.testFlag(Qt::AltModifier); }
bool control(Qt::KeyboardModifiers m) { return m.testFlag(Qt::MetaModifier); }

} // namespace orbitgestures

using namespace orbitgestures;

// Gives the screen angle in turns, zero at the top and growing clockwise, because x is passed
// first and the downward y is negated. A point directly right of the center gives 0.25, one
// directly left -0.25.
double pointerAngle(QPointF p, QPointF center) {
    return std::atan2(p.x() - center.x(), -(p.y() - center.y())) / fullTurn;
}

// Converts a reach along the ring, half a lane but at least 7 pixels, into turns at that radius,
// so the target stays the same size on screen. A lane 20 wide at radius 100 gives 10 / 628.3,
// about 0.016 turns. The floor on the radius avoids dividing by zero at the center.
double turnTolerance(double laneWidth, double radius) {
    return std::max(0.5 * laneWidth, 7.0) / (fullTurn * std::max(radius, 1.0));
}

double circularDistance(double u, double v) { return std::min(Orbits::frac(u - v), Orbits::frac(v - u)); }

// Converts a screen position to a position on the disc. viewTurn is the disc position at the top
// of the view, so it is added to the screen angle.
double OrbitCanvas::turnAt(QPointF at) const { return Orbits::frac(pointerAngle(at, geometry.center) + viewTurn); }

std::optional<std::string> OrbitCanvas::openSource() const {
    if (auto clip = session.notes().editorClip()) return clip->sourceID;
    return std::nullopt;
}

// Finds the note head nearest to the pointer within its lane and the tolerance, and returns a
// copy. On equal distance the earlier note in the list wins.
std::optional<MidiNote> OrbitCanvas::hit(QPointF at) const {
    if (!focus) return std::nullopt;
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    const auto j = lane(r);
    if (!j) return std::nullopt;
    const int pitch = lanes[std::size_t(*j)];
    const double t = turnAt(at), tol = turnTolerance(geometry.laneWidth, r);
    const MidiNote* best = nullptr;
    double bestDistance = 0;
    for (const MidiNote& n : focus->notes) {
        // Notes already erased in this gesture are skipped, so an erasing drag can reach another
        // note at the same place and does not report the same one twice.
        if (n.pitch != pitch || erased.contains(n.id)) continue;
        const double d = circularDistance(Orbits::frac(double(n.start - focus->offset) / double(focus->cycle)), t);
        if (d <= tol && (best == nullptr || d < bestDistance)) {
            best = &n;
            bestDistance = d;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<MidiNote> OrbitCanvas::tailTip(QPointF at) const {
    if (!focus) return std::nullopt;
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    const auto j = lane(r);
    if (!j) return std::nullopt;
    const int pitch = lanes[std::size_t(*j)];
    const double t = turnAt(at), tol = turnTolerance(geometry.laneWidth, r);
    for (const MidiNote& n : focus->notes) {
        if (n.pitch != pitch) continue;
        const double f = double(n.length) / double(focus->cycle);
        // A short tail ends too close to its own head to be told apart from it, and a tail of
        // nearly a full cycle comes back round to the head, so neither offers a tip to grab.
        if (!(2.5 * tol < f && f < 0.999)) continue;
        // The sum may pass 1 when the tail crosses the seam; circularDistance wraps it, so a tip
        // at 0.9 + 0.2 matches a pointer at 0.1.
        const double tip = Orbits::frac(double(n.start - focus->offset) / double(focus->cycle)) + f;
        if (circularDistance(tip, t) <= 0.8 * tol) return n;
    }
    return std::nullopt;
}

// Returns a pointer into others, so it must not be kept past a rebuild of that list.
const Orbits::Ring* OrbitCanvas::orbit(QPointF at) const {
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    for (std::size_t i = 0; i < others.size() && i < geometry.orbitRadii.size(); ++i)
        if (std::abs(geometry.orbitRadii[i] - r) <= 6) return &others[i];
    return nullptr;
}

// Adds one pending hit under the pointer; nothing reaches the clip until release. Many move events
// fall on the same step, so a hit already painted, or a note already there, is ignored and sounds
// no second time.
void OrbitCanvas::paint(QPointF at, bool free) {
    if (!focus) return;
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    const auto j = lane(r);
    if (!j) return;
    const int pitch = lanes[std::size_t(*j)];
    const std::int64_t tick = focus->sourceTick(turnAt(at), free ? std::nullopt : step());
    const PaintedHit h{pitch, tick};
    if (std::find(painted.begin(), painted.end(), h) != painted.end()) return;
    for (const MidiNote& n : focus->notes)
        if (n.pitch == pitch && n.start == tick && !erased.contains(n.id)) return;
    painted.push_back(h);
    session.notes().auditionNote(pitch, int(session.notes().noteVelocity()), true);
    buildNotes();
}

// Follows the pointer with the tail and returns its length in ticks. The result depends on the
// previous call through tailFraction, which the press must set first.
std::int64_t OrbitCanvas::tailLength(std::int64_t from, double at, bool free) {
    if (!focus) return 0;
    const double base = Orbits::frac(double(from - focus->offset) / double(focus->cycle));
    const double x = Orbits::frac(at - base);
    // The pointer's distance ahead of the start wraps at 1, so the reading closer to the last
    // fraction is taken. Pulling back from 0.05 to just behind the start gives x = 0.97, read as
    // -0.03 and clamped to 0, instead of jumping to almost a full turn.
    const double nearer = std::abs((x - 1) - tailFraction) < std::abs(x - tailFraction) ? x - 1 : x;
    tailFraction = std::clamp(nearer, 0.0, 1.0);
    std::int64_t len = roundTicks(tailFraction * double(focus->cycle));
    if (free) return std::clamp<std::int64_t>(len, 1, focus->cycle);
    const std::int64_t s = step().value_or(session.notes().noteLength());
    len = snapAway(len, s);
    // The shortest snapped tail is one step, and the longest one cycle. Taking the smaller of step
    // and cycle as the lower bound keeps it from exceeding the upper one, which std::clamp
    // requires.
    return std::clamp<std::int64_t>(len, std::min(s, focus->cycle), focus->cycle);
}

// Turns the disc by x turns, where positive x moves the position at the top forward in the clip.
// With Follow on and the transport stopped, this seeks the playhead and derives the view from it;
// otherwise it moves the view alone.
void OrbitCanvas::turnDisc(double x) {
    if (!focus || x == 0 || !std::isfinite(x)) return;
    EditorViews& views = EditorViews::shared();
    if (views.orbitFollow() && !session.transportClock().isPlaying()) {
        const MusicalClock& clock = session.state().clock;
        const std::int64_t p0 = clock.ticksForSamples(session.transportClock().position());
        std::int64_t n = std::max<std::int64_t>(p0 + roundTicks(x * double(focus->cycle)), 0);
        // A target outside the spans skips the gap in the direction of travel: to the start of the
        // next span, or to the last tick of the previous one. With spans 0 to 960 and 1920 to
        // 2880, moving from 950 to 980 lands on 1920. Both searches rely on the spans being in
        // ascending order, and upper is exclusive, hence the minus one. With no span that way, the
        // target stays.
        if (!focus->span(double(n))) {
            if (x > 0) {
                for (const Orbits::Span& s : focus->spans)
                    if (s.lower > p0) {
                        n = s.lower;
                        break;
                    }
            } else {
                for (auto s = focus->spans.rbegin(); s != focus->spans.rend(); ++s)
                    if (s->upper <= p0) {
                        n = s->upper - 1;
                        break;
                    }
            }
        }
        session.transport().seek(clock.samplesForTicks(n));
        viewTurn = focus->playingTurn(double(n)).value_or(0);
    } else {
        // A turn by hand during playback switches Follow off and keeps the turn.
        if (views.orbitFollow()) views.setOrbitFollow(false);
        viewTurn = Orbits::frac(viewTurn + x);
    }
    refreshLive();
    update();
}

// Sends one labelled edit to the open clip. Returns false without writing when there is nothing to
// write, no clip is open, or the clip's source differs from the expected one; an expectedSource of
// nullopt skips that last check.
bool OrbitCanvas::writeNotes(const std::string& label, const std::vector<NoteWrite>& upserts,
                             const std::vector<std::string>& removals, const std::optional<std::string>& expectedSource) {
    if (upserts.empty() && removals.empty()) return false;
    const std::optional<MidiClip> clip = session.notes().editorClip();
    if (!clip) return false;
    if (expectedSource && *expectedSource != clip->sourceID) return false;
    const std::string source = clip->sourceID;
    return session.notes().writeNotes(source, upserts, removals, label);
}

void OrbitCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A rebuild may still be queued, and the hit tests below need notes, lanes and geometry that
    // match the session.
    flushRebuild();
    // A velocity change still waiting for its timer is written before the new gesture starts.
    if (velocityPending()) commitVelocity();
    setFocus(Qt::MouseFocusReason);
    if (session.focus() != EditingFocus::pianoRoll) session.setFocus(EditingFocus::pianoRoll);
    const QPointF p = event->position();
    const Qt::KeyboardModifiers m = event->modifiers();
    downPoint = p;
    // Remembered so that release can refuse to write into a different clip opened during the drag.
    pressSource_ = openSource();
    EditorViews& views = EditorViews::shared();
    const bool spinMode = views.orbitDrag() == EditorViews::OrbitDrag::spin;
    const std::optional<MidiNote> under = hit(p);

    // Where a tip and a head overlap, the head wins unless Alt is held.
    if (const auto tip = tailTip(p); tip && (!under || option(m))) {
        gesture = StretchGesture{tip->id};
        // Starts tailLength from the note's present length, so the first move continues from
        // there.
        tailFraction = double(tip->length) / double(focus->cycle);
        lengthPreview = {{tip->id, tip->length}};
        buildNotes();
        return;
    }
    const double r = std::hypot(p.x() - geometry.center.x(), p.y() - geometry.center.y());
    const auto j = lane(r);
    // In Paint mode Alt inverts the Tails option, so the two cancel out when both are on. In Spin
    // mode the option is ignored and Alt alone draws a tail.
    const bool tails = spinMode ? option(m) : option(m) != views.orbitTails();
    if (tails && !under && j && focus) {
        const int pitch = lanes[std::size_t(*j)];
        const std::int64_t start = focus->sourceTick(turnAt(p), control(m) ? std::nullopt : step());
        gesture = TailGesture{pitch, start};
        const std::int64_t d = step().value_or(session.notes().noteLength());
        tailFraction = double(d) / double(focus->cycle);
        // The new note has no id yet, so its preview is stored under a default-constructed string;
        // drag and release look it up by the same key.
        lengthPreview = {{std::string(), d}};
        session.notes().auditionNote(pitch, int(session.notes().noteVelocity()), true);
        buildNotes();
        return;
    }
    if (under) {
        if (spinMode || command(m)) {
            gesture = MoveGesture{under->id, turnAt(p), false};
        } else {
            gesture = PaintGesture{false};
            // The note disappears at once, so a plain click is enough to delete it on release.
            erased = {under->id};
            buildNotes();
        }
        session.notes().auditionNote(under->pitch, under->velocity, true);
        return;
    }
    if (!j) {
        if (const Orbits::Ring* ring = orbit(p)) {
            Selection next = session.selection();
            next.clipIDs = {ring->clipID};
            next.trackIDs = {ring->trackID};
            next.primaryTrackID = ring->trackID;
            // ring points into the canvas's own list, so the id is copied out before the session
            // calls, which can lead to a rebuild.
            const std::string clipID = ring->clipID;
            session.setSelection(next);
            session.notes().openEditor(clipID);
            return;
        }
        const double a = pointerAngle(p, geometry.center);
        // The value equals the pointer's screen angle up to whole turns; drag computes it the same
        // way and works with the difference.
        gesture = PanGesture{Orbits::frac(a + viewTurn) - viewTurn};
        return;
    }
    if (!focus) return;
    if (!spinMode) {
        gesture = PaintGesture{true};
        paint(p, control(m));
    } else {
        // Whether this is a spin or a click is not known yet. Release adds a note if the pointer
        // has not moved far enough to spin.
        gesture = RingGesture{lanes[std::size_t(*j)], turnAt(p), false, m.testFlag(Qt::ShiftModifier)};
    }
}

void OrbitCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton) && !std::holds_alternative<NoGesture>(gesture))
        drag(event->position(), event->modifiers());
    else
        updateCursor(event->position());
}

// Advances the current gesture. Modifiers are read on each move, so Meta can turn snapping off or
// on in the middle of a drag.
void OrbitCanvas::drag(QPointF p, Qt::KeyboardModifiers m) {
    if (!focus) return;
    const double l = std::hypot(p.x() - downPoint.x(), p.y() - downPoint.y());
    const double r = std::hypot(p.x() - geometry.center.x(), p.y() - geometry.center.y());
    const double a = pointerAngle(p, geometry.center);
    const double t = turnAt(p);
    const bool free = control(m);
    const auto note = [&](const std::string& id) -> const MidiNote* {
        for (const MidiNote& n : focus->notes)
            if (n.id == id) return &n;
        return nullptr;
    };
    if (auto* g = std::get_if<StretchGesture>(&gesture)) {
        if (const MidiNote* n = note(g->id)) {
            std::map<std::string, std::int64_t> next{{n->id, tailLength(n->start, t, free)}};
            if (next != lengthPreview) {
                lengthPreview = std::move(next);
                buildNotes();
            }
        }
    } else if (auto* g = std::get_if<PanGesture>(&gesture)) {
        const double G = Orbits::frac(a + viewTurn) - viewTurn;
        double delta = G - g->lastTurn;
        // Brings a step across the seam back to the short way round: from 0.99 to 0.01 is -0.98,
        // which becomes 0.02.
        if (delta > 0.5) delta -= 1;
        if (delta < -0.5) delta += 1;
        g->lastTurn = G;
        // The sign is reversed because screen angle is disc position minus viewTurn: for the disc
        // to move with the pointer, viewTurn has to go down.
        turnDisc(-delta);
    } else if (auto* g = std::get_if<TailGesture>(&gesture)) {
        std::map<std::string, std::int64_t> next{{std::string(), tailLength(g->start, t, free)}};
        if (next != lengthPreview) {
            lengthPreview = std::move(next);
            buildNotes();
        }
    } else if (auto* g = std::get_if<PaintGesture>(&gesture)) {
        if (g->adding) {
            paint(p, free);
        } else if (const auto n = hit(p)) {
            erased.insert(n->id);
            buildNotes();
        }
    } else if (auto* g = std::get_if<MoveGesture>(&gesture)) {
        // Up to 4 pixels of travel still counts as a click. Once moved is set it stays set, so
        // returning to the starting point does not turn the drag back into a click.
        if (!g->moved && l <= 4) return;
        const MidiNote* n = note(g->id);
        if (n == nullptr) return;
        g->moved = true;
        const double noteTurn = Orbits::frac(double(n->start - focus->offset) / double(focus->cycle));
        // Keeps the note at the same distance from the pointer as at the press. A note at 0.25
        // grabbed at 0.26 and dragged to 0.51 aims for 0.50 before snapping.
        const std::int64_t start = focus->sourceTick(t + noteTurn - g->downTurn, free ? std::nullopt : step());
        // Beyond either edge of the band the pitch stays at the nearest end lane, so the pointer
        // may leave the rings during a move.
        int pitch = lanes.front();
        if (r >= geometry.bandOuter) pitch = lanes.back();
        else if (r >= geometry.bandInner)
            if (const auto j = lane(r)) pitch = lanes[std::size_t(*j)];
        // The note sounds on the first move and then on a change of pitch, not on each step along
        // the ring.
        const auto before = preview.find(n->id);
        if (before == preview.end() || before->second.second != pitch)
            session.notes().auditionNote(pitch, n->velocity, true);
        std::map<std::string, std::pair<std::int64_t, int>> next{{n->id, {start, pitch}}};
        // The notes are baked again only when where they would land changes.
        if (next != preview) {
            preview = std::move(next);
            buildNotes();
        }
    } else if (auto* g = std::get_if<RingGesture>(&gesture)) {
        if (!g->spinning && l <= 4) return;
        g->spinning = true;
        // The shift is measured from the press and snapped as a whole, so notes off the grid keep
        // their spacing. From 0.1 to 0.3 in a cycle of 1920 ticks is 384, which a step of 240
        // rounds to 480.
        std::int64_t H = roundTicks((t - g->downTurn) * double(focus->cycle));
        if (!free)
            if (const auto s = step()) H = snapAway(H, *s);
        std::vector<MidiNote> ring;
        for (const MidiNote& n : focus->notes)
            if (g->all || n.pitch == g->pitch) ring.push_back(n);
        std::map<std::string, std::pair<std::int64_t, int>> next;
        // Rotation starts from the stored notes rather than the last preview, so rounding does not
        // build up over a long drag.
        for (const NoteWrite& w : Orbits::rotated(ring, H, *focus)) next[w.id] = {w.start, w.pitch};
        if (next != preview) {
            preview = std::move(next);
            buildNotes();
        }
    }
}

void OrbitCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    release(event->modifiers());
}

// Turns the finished gesture into at most one edit, then clears it. With no focused ring or a
// changed clip nothing is written, but the reset still runs.
void OrbitCanvas::release(Qt::KeyboardModifiers m) {
    const std::optional<std::string> source = pressSource_;
    if (focus) {
        // Returns a copy, unlike the lookup in drag, because a write can rebuild the rings and
        // replace the notes being read.
        const auto note = [&](const std::string& id) -> std::optional<MidiNote> {
            for (const MidiNote& n : focus->notes)
                if (n.id == id) return n;
            return std::nullopt;
        };
        const bool spinMode = EditorViews::shared().orbitDrag() == EditorViews::OrbitDrag::spin;
        // Writes only when the clip open now is the one the gesture began on.
        const bool sameClip = source.has_value() && openSource() == source;
        if (const auto* g = std::get_if<MoveGesture>(&gesture)) {
            if (const auto n = note(g->id); n && sameClip) {
                if (g->moved) {
                    if (auto pv = preview.find(n->id);
                        pv != preview.end() && (pv->second.first != n->start || pv->second.second != n->pitch))
                        writeNotes("Move Note", {{n->id, pv->second.second, n->velocity, pv->second.first, n->length, std::nullopt}},
                                   {}, source);
                } else if (spinMode) {
                    // A click without movement deletes the note in Spin mode. In Paint mode a
                    // Ctrl-click reaches this point too and changes nothing.
                    writeNotes("Delete Note", {}, {n->id}, source);
                }
            }
        } else if (const auto* g = std::get_if<RingGesture>(&gesture)) {
            if (g->spinning) {
                std::vector<NoteWrite> upserts;
                // Notes that ended up where they began are left out; if none moved, the list is
                // empty and writeNotes does nothing.
                for (const MidiNote& n : focus->notes)
                    if (auto pv = preview.find(n.id); pv != preview.end() && pv->second.first != n.start)
                        upserts.push_back({n.id, n.pitch, n.velocity, pv->second.first, n.length, std::nullopt});
                if (sameClip) writeNotes("Spin Ring", upserts, {}, source);
            } else if (sameClip) {
                // Uses the press position, so the small travel allowed in a click does not shift
                // the new note.
                const std::int64_t start = focus->sourceTick(g->downTurn, control(m) ? std::nullopt : step());
                const std::int64_t length = step().value_or(session.notes().noteLength());
                session.notes().addNote(g->pitch, start, length, std::nullopt);
                session.notes().auditionNote(g->pitch, int(session.notes().noteVelocity()), true);
            }
        } else if (std::holds_alternative<PaintGesture>(gesture)) {
            const std::int64_t L = step().value_or(session.notes().noteLength());
            std::vector<NoteWrite> upserts;
            for (const PaintedHit& h : painted)
                upserts.push_back({newNoteID(), h.pitch, int(session.notes().noteVelocity()), h.start, L, std::nullopt});
            const std::vector<std::string> removals(erased.begin(), erased.end());
            const std::size_t c = upserts.size(), e = removals.size();
            // The label follows the counts: one added hit is Add Note, three are Paint Hits, one
            // removal is Delete Note, and more are Erase Hits.
            const char* label = c == 1 && e == 0 ? "Add Note" : c > 0 ? "Paint Hits" : e == 1 ? "Delete Note" : "Erase Hits";
            if (sameClip && (c > 0 || e > 0)) writeNotes(label, upserts, removals, source);
        } else if (const auto* g = std::get_if<StretchGesture>(&gesture)) {
            if (const auto n = note(g->id); n && sameClip)
                if (auto lp = lengthPreview.find(n->id); lp != lengthPreview.end() && lp->second != n->length)
                    writeNotes("Resize Note", {{n->id, n->pitch, n->velocity, n->start, lp->second, std::nullopt}}, {}, source);
        } else if (const auto* g = std::get_if<TailGesture>(&gesture)) {
            if (sameClip) {
                const auto lp = lengthPreview.find(std::string());
                const std::int64_t length =
                    lp != lengthPreview.end() ? lp->second : step().value_or(session.notes().noteLength());
                session.notes().addNote(g->pitch, g->start, length, std::nullopt);
            }
        }
    }
    resetGesture();
}

// Drops the gesture and its previews together, then rebuilds the notes so the disc shows stored
// values again.
void OrbitCanvas::resetGesture() {
    gesture = NoGesture{};
    preview.clear();
    painted.clear();
    erased.clear();
    lengthPreview.clear();
    pressSource_.reset();
    buildNotes();
}

void OrbitCanvas::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const bool precise = !event->pixelDelta().isNull();
    // Trackpads report pixels; a wheel reports angle units, 120 to a notch, so here one notch
    // becomes 1.
    QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    // The window system swaps the axes while Alt is held; the velocity scroll wants them back.
    if (option(m)) delta = QPointF(delta.y(), delta.x());
    if (!std::isfinite(delta.x()) || !std::isfinite(delta.y())) return;
    const Qt::ScrollPhase phase = event->phase();
    // A wheel notch has no phase; a trackpad scroll and its momentum keep the choice of their start.
    const bool starts = phase == Qt::ScrollBegin || phase == Qt::NoScrollPhase;
    if (starts) {
        scrollingVelocityOf.reset();
        if (option(m))
            if (const auto n = hit(event->position())) scrollingVelocityOf = n->id;
    }
    // If the note chosen at the start has since gone, the scroll falls through and turns the disc.
    if (scrollingVelocityOf && focus) {
        const MidiNote* n = nullptr;
        for (const MidiNote& x : focus->notes)
            if (x.id == *scrollingVelocityOf) n = &x;
        if (n != nullptr) {
            const double k = precise ? 0.25 : 3;
            const auto current = velocityPreview.find(n->id);
            const double from = current != velocityPreview.end() ? current->second : n->velocity;
            // Adds to the pending value rather than the stored one, so notches accumulate: from
            // 100, one notch gives 103 and the next 106. The lower limit is 1 because MIDI treats
            // a note-on with velocity 0 as a note-off.
            const int v = std::clamp(int(std::llround(delta.y() * k + from)), 1, 127);
            velocityPreview = {{n->id, v}};
            if (!velocitySource_) velocitySource_ = openSource();
            buildNotes();
            TimerService& timers = session.timers();
            // Each event restarts the 400 ms wait, so a run of scrolling becomes one edit instead
            // of one per event.
            if (velocityTimer_ != 0) timers.cancel(velocityTimer_);
            // The timer may fire after the canvas is destroyed; the QPointer is null by then and
            // the callback does nothing.
            QPointer<OrbitCanvas> self(this);
            velocityTimer_ = timers.singleShot(std::chrono::milliseconds(400), [self] {
                if (self) self->commitVelocity();
            });
            event->accept();
            return;
        }
    }
    const double d = (delta.x() + delta.y()) * (precise ? 1 : 8);
    // Treats the scroll as a distance along the outer edge of the band, a notch counting as 8
    // pixels. At a radius of 200 one notch is 8 / 1256.6, about 0.006 turns. The minimum of 40
    // keeps a tiny disc from racing.
    turnDisc(-d / (fullTurn * std::max(geometry.bandOuter, 40.0)));
    event->accept();
}

// Writes the pending velocity, whether the timer or a new press asks for it. Cancelling the timer
// first prevents a second commit, and an unchanged velocity causes no edit.
void OrbitCanvas::commitVelocity() {
    if (velocityTimer_ != 0) {
        session.timers().cancel(velocityTimer_);
        velocityTimer_ = 0;
    }
    const std::optional<std::string> source = velocitySource_;
    velocitySource_.reset();
    if (!velocityPreview.empty() && focus) {
        const auto [id, v] = *velocityPreview.begin();
        // The write refreshes the state and so rebuilds the rings: take the note out first.
        std::optional<MidiNote> note;
        for (const MidiNote& n : focus->notes)
            if (n.id == id) note = n;
        if (note && note->velocity != v)
            writeNotes("Velocity", {{note->id, note->pitch, v, note->start, note->length, std::nullopt}}, {}, source);
    }
    velocityPreview.clear();
    buildNotes();
}

void OrbitCanvas::updateCursor(QPointF at) {
    Qt::CursorShape shape = Qt::PointingHandCursor;
    const auto under = hit(at);
    const double r = std::hypot(at.x() - geometry.center.x(), at.y() - geometry.center.y());
    // Matches the press without Alt, where a head takes precedence over a tail tip.
    if (!under && tailTip(at)) shape = Qt::SizeHorCursor;
    else if (under)
        shape = EditorViews::shared().orbitDrag() == EditorViews::OrbitDrag::spin ? Qt::OpenHandCursor : Qt::PointingHandCursor;
    else if (!lane(r))
        shape = orbit(at) != nullptr ? Qt::PointingHandCursor : Qt::OpenHandCursor;
    // Pointer moves are frequent, so setCursor is skipped while the shape stays the same;
    // cursorSet_ makes the first call go through.
    if (cursorSet_ && shape == cursorShape_) return;
    cursorSet_ = true;
    cursorShape_ = shape;
    setCursor(shape);
}

} // namespace quorl::studio
