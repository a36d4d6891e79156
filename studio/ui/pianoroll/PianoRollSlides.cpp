// Note slides: each note's bend points drawn over it, added with the slide tool, dragged,
// deleted and written back as one labelled step.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/CurveHint.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/pianoroll/PianoRollPainter.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorl::studio {

namespace {
// All stamps share one cache, where kinds 0 to 2 belong to the label fonts. Another caller needs a
// different number, or its pictures could be taken for slides.
constexpr int kSlideStamp = 11; // the stamp kind of a slide's curve
} // namespace


namespace {

// Ticks between curve samples, about two points apart on screen: 0.1 points per tick gives 20,
// while 4 points per tick gives 0.5, raised to 1. That minimum matters, as a step of 0 would keep
// the sampling loops in drawSlides from ending.
std::int64_t sampleStep(double pixelsPerTick) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(2.0 / std::max(pixelsPerTick, 0.000001)), 1);
}

// Lets bendAt be asked about points that are only previewed, leaving the stored note untouched.
MidiNote withBend(const MidiNote& note, std::vector<PitchPoint> bend) {
    MidiNote copy = note;
    copy.bend = std::move(bend);
    return copy;
}

} // namespace

// The reference points into the preview or into the note itself, so it must not be used after
// slidePreview is reset or the note goes away.
const std::vector<PitchPoint>& PianoRollCanvas::effectiveBend(const MidiNote& note) const {
    return slidePreview && slidePreview->noteID == note.id ? slidePreview->bend : note.bend;
}

std::optional<MidiNote> PianoRollCanvas::noteByID(const std::string& id) const {
    for (const MidiNote& n : notes())
        if (n.id == id) return n;
    return std::nullopt;
}

// Bend ticks count from the note's start and note starts count in the source, hence the clip's
// start and offset. Clip start 1920, offset 480, note start 720 and bend tick 60 give song tick
// 2220; with the view's origin at 2000 and 0.1 points per tick, that is 22 points right of the
// grid's edge.
double PianoRollCanvas::slideX(const MidiNote& note, std::int64_t tick, const MidiClip& clip) const {
    const PianoRollViewport& viewport = session.pianoViewport();
    return gridRect().left() +
           (static_cast<double>(clip.startTicks + note.start + tick - clip.offsetTicks) - viewport.originTick()) *
               viewport.pixelsPerTick();
}

// Zero semitones is the middle of the note's row and each semitone up is one row higher. With top
// pitch 80, pitch 78 and rows 10 high, 0 lies 25 below the grid's top and +2 lies 5 below it.
double PianoRollCanvas::slideY(const MidiNote& note, double semitones) const {
    const PianoRollViewport& viewport = session.pianoViewport();
    const double h = viewport.noteHeight();
    return gridRect().top() + (viewport.topPitch() - note.pitch) * h + h * 0.5 - semitones * h;
}

// Searches backwards through notes and points, so where markers overlap the one later in the list
// wins. The index refers to the effective bend, while the returned note still carries its stored
// points.
std::optional<PianoRollCanvas::SlideHit> PianoRollCanvas::slidePointHit(QPointF at, const MidiClip& clip) const {
    const auto& all = notes();
    for (auto n = all.rbegin(); n != all.rend(); ++n) {
        const std::vector<PitchPoint>& bend = effectiveBend(*n);
        for (std::size_t i = bend.size(); i-- > 0;) {
            const double dx = slideX(*n, bend[i].tick, clip) - at.x();
            const double dy = slideY(*n, bend[i].semitones) - at.y();
            if (std::hypot(dx, dy) <= 6) return SlideHit{*n, static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

// Finds the curve between two points, leaving out 4 points of width beside each so that presses
// there are left to the points themselves. A segment 8 points wide or less can therefore not be
// hit. The distance is vertical, measured at the pointer's tick, not the shortest distance to the
// curve.
std::optional<PianoRollCanvas::SlideHit> PianoRollCanvas::slideSegmentHit(QPointF at, const MidiClip& clip) const {
    const auto& all = notes();
    const PianoRollViewport& viewport = session.pianoViewport();
    const double gridLeft = gridRect().left();
    for (auto n = all.rbegin(); n != all.rend(); ++n) {
        const std::vector<PitchPoint>& bend = effectiveBend(*n);
        if (bend.size() < 2) continue;
        // Only the note being edited is copied, to read its bend with the shown points.
        std::optional<MidiNote> edited;
        // Comparing addresses tells whether effectiveBend returned the preview or the note's own
        // points.
        if (&bend != &n->bend) edited = withBend(*n, bend);
        const MidiNote& shown = edited ? *edited : *n;
        for (std::size_t i = 0; i + 1 < bend.size(); ++i) {
            if (!(at.x() > slideX(*n, bend[i].tick, clip) + 4 && at.x() < slideX(*n, bend[i + 1].tick, clip) - 4))
                continue;
            // Undoes slideX: from a position in the view to a tick counted from the note's start.
            const std::int64_t tick = viewport.tick(at.x() - gridLeft) - clip.startTicks + clip.offsetTicks - n->start;
            if (std::abs(slideY(*n, shown.bendAt(tick)) - at.y()) <= 7) return SlideHit{*n, static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- drawing

void PianoRollCanvas::drawSlides(QPainter& painter, const MidiClip& clip) {
    const ThemeColors& colors = ThemeColors::current();
    const QRectF grid = gridRect();
    const auto& all = notes();
    const std::set<std::string>& selected = session.selection().noteIDs;
    const bool moving = std::holds_alternative<Gestures::Move>(gesture) && dragStarted;
    // Most notes have no slide: the list of notes to draw is made only when a move shows copies.
    std::vector<MidiNote> moved;
    // Holds pointers into the note list and into moved, so neither may change size while this is
    // in use.
    std::vector<const MidiNote*> shown;
    // The cheap tests come first: most notes have no bend, and the selection is looked up by id.
    for (const MidiNote& n : all) {
        // A note with no stored bend still passes while it is the one being previewed, or its
        // first slide would stay invisible until release.
        if (n.bend.empty() && !(slidePreview && slidePreview->noteID == n.id)) continue;
        // A plain move hides the originals and shows only the shifted copies; duplicating shows
        // both.
        if (moving && !duplicating && selected.count(n.id) != 0) continue;
        shown.push_back(&n);
    }
    if (moving) {
        for (const MidiNote& n : all) {
            if (n.bend.empty() || selected.count(n.id) == 0) continue;
            MidiNote copy = n;
            // Pitch and bend are taken together from the transposed note, so the curve is drawn
            // from a matching pair.
            const auto t = n.transposedBy(moveSemitones + moveFine);
            copy.pitch = t.pitch;
            copy.bend = t.bend;
            copy.start = n.start + moveTicks;
            moved.push_back(std::move(copy));
        }
        // Runs after moved is complete, because a push_back that reallocates would leave earlier
        // pointers dangling.
        for (const MidiNote& n : moved) shown.push_back(&n);
    }
    if (shown.empty()) return;
    const QColor track = toQColor(session.trackColor(clip.trackID));
    const QColor plain = canvasdrawing::blended(track, 0.4, colors.silver);
    const std::int64_t s = sampleStep(session.pianoViewport().pixelsPerTick());
    // A latched curve takes precedence over the one under the pointer.
    const std::optional<CurveTarget>& hinted = curveLatch ? curveLatch : hoverCurve;
    const bool stamped = PianoRollPainter::stampable(painter) && !painter_->literal;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const MidiNote* original : shown) {
        const std::vector<PitchPoint>& bend = effectiveBend(*original);
        if (bend.empty()) continue;
        // The last point may lie beyond the note's end, and the curve is then drawn as far as that
        // point.
        const std::int64_t e = std::max(original->length, bend.back().tick);
        if (slideX(*original, 0, clip) > grid.right() + 4 || slideX(*original, e, clip) < grid.left() - 4) continue;
        const MidiNote n = withBend(*original, bend); // only the notes on screen are copied
        const bool emphasised = selected.count(n.id) != 0 || (slidePreview && slidePreview->noteID == n.id);
        const auto curve = [&](std::int64_t from, std::int64_t to) {
            QPainterPath path;
            path.moveTo(slideX(n, from, clip), slideY(n, n.bendAt(from)));
            for (std::int64_t t = from + s; t < to; t += s) path.lineTo(slideX(n, t, clip), slideY(n, n.bendAt(t)));
            path.lineTo(slideX(n, to, clip), slideY(n, n.bendAt(to)));
            return path;
        };
        // A lone point at tick 0 is only a constant shift, so it gets its marker but no curve.
        if (!(n.bend.size() == 1 && n.bend.front().tick == 0)) {
            QPainterPath path;
            path.moveTo(slideX(n, 0, clip), slideY(n, 0));
            // The path starts at zero semitones and then samples tick 0, so a bend that begins
            // away from the note's pitch shows an upright stroke. The line after the loop reaches
            // the end exactly, which whole steps may miss.
            for (std::int64_t t = 0; t <= e; t += s) path.lineTo(slideX(n, t, clip), slideY(n, n.bendAt(t)));
            path.lineTo(slideX(n, e, clip), slideY(n, n.bendAt(e)));
            QPen pen(emphasised ? colors.silver : plain, emphasised ? 2.5 : 2.0);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            if (!stamped) {
                painter.strokePath(path, pen);
            } else {
                // An antialiased stroke costs far more than blitting its picture, and a slide
                // keeps its shape while the view scrolls: the picture is kept by the shape
                // relative to the first point (to 1/64 point), colour and width.
                const QPointF first = path.elementAt(0);
                std::string shape;
                shape.reserve(static_cast<std::size_t>(path.elementCount()) * 2 * sizeof(std::int32_t));
                for (int i = 0; i < path.elementCount(); ++i) {
                    const QPainterPath::Element e = path.elementAt(i);
                    // Offsets from the first point, not positions, go into the key, so scrolling
                    // finds the same picture: an offset of 1.5 points is stored as 96. Zooming
                    // changes the offsets and makes a new one.
                    const std::int32_t q[2] = {static_cast<std::int32_t>(std::lround((e.x - first.x()) * 64.0)),
                                               static_cast<std::int32_t>(std::lround((e.y - first.y()) * 64.0))};
                    shape.append(reinterpret_cast<const char*>(q), sizeof q);
                }
                const QPainterPath local = path.translated(-first);
                // The full pen width is twice what the stroke needs beyond the path, which leaves
                // room for the round caps and soft edges.
                const double reach = pen.widthF();
                // Both lambdas run only when no picture is cached for this key, scale and phase.
                painter_->stamp(
                    painter, first, PianoRollPainter::StampKey{kSlideStamp, std::move(shape), pen.color().rgba(), reach},
                    [&] { return local.boundingRect().adjusted(-reach, -reach, reach, reach); },
                    [&](QPainter& p, QPointF corner) {
                        p.setRenderHint(QPainter::Antialiasing, true);
                        p.strokePath(local.translated(corner), pen);
                    });
            }
        }
        // The segment is checked against the current points because a hint can outlast a point
        // that has been deleted.
        if (hinted && hinted->kind == CurveTarget::Kind::slide && hinted->noteID == n.id && hinted->segment >= 0 &&
            static_cast<std::size_t>(hinted->segment) + 1 < n.bend.size()) {
            const PitchPoint& a = n.bend[static_cast<std::size_t>(hinted->segment)];
            const PitchPoint& b = n.bend[static_cast<std::size_t>(hinted->segment) + 1];
            const std::int64_t m = (a.tick + b.tick) / 2;
            painter.save();
            // Replaces the clip with the whole widget, so the hint may reach outside the grid; the
            // restore brings the earlier clip back.
            painter.setClipRect(QRectF(rect()));
            CurveHint::draw(painter, curve(a.tick, b.tick), QPointF(slideX(n, m, clip), slideY(n, n.bendAt(m))),
                            curveLatch.has_value(), QRectF(rect()));
            painter.restore();
        }
        // Drawn after the curve so that the markers lie on top of it.
        for (const PitchPoint& p : n.bend)
            painter_->marker(painter, QPointF(slideX(n, p.tick, clip), slideY(n, p.semitones)), colors.graphite,
                             emphasised ? colors.silver : track);
    }
    painter.restore();
}

// ---------------------------------------------------------------- gestures

void PianoRollCanvas::slidePress(const SlideHit& hit, const MidiClip&, int clicks) {
    // A copy, because the double-click branch resets the preview that the reference may point
    // into.
    std::vector<PitchPoint> bend = effectiveBend(hit.note);
    if (clicks == 2) {
        // The first press of the double click started a drag of this point: it ends here.
        gesture = Gestures::None{};
        slidePreview.reset();
        // Deletion works on the stored points, so the index, which may come from the preview, is
        // checked against that list before erasing.
        bend = hit.note.bend;
        if (static_cast<std::size_t>(hit.index) >= bend.size()) return;
        bend.erase(bend.begin() + hit.index);
        commitSlide(hit.note, std::move(bend), localized("Delete Slide Point"));
        return;
    }
    Selection next = session.selection();
    next.noteIDs = {hit.note.id};
    if (next != session.selection()) session.setSelection(std::move(next));
    // Remembered for slideRelease, which picks its label by whether the note had a slide before
    // the gesture.
    slideHadPoints_ = !hit.note.bend.empty();
    slidePreview = SlidePreview{hit.note.id, std::move(bend)};
    gesture = Gestures::SlidePoint{hit.note.id, hit.index};
    markDirty();
}

// Adds a point to the pressed note and starts dragging it at once. The point exists only in
// slidePreview until slideRelease writes it.
void PianoRollCanvas::slideToolPress(QPointF at, const MidiClip& clip, Modifiers flags) {
    const auto hit = note(at);
    if (!hit) return;
    const MidiNote n = notes()[hit->index];
    Selection next = session.selection();
    next.noteIDs = {n.id};
    if (next != session.selection()) session.setSelection(std::move(next));
    std::int64_t source = view().tick(at.x()) - clip.startTicks + clip.offsetTicks;
    if (!flags.contains(Modifier::control)) source = Snap::ticks(source, snapStep());
    // Snapping works on the source's ticks and can land before the note: a note at 250 pressed
    // near 240 gives -10, which becomes 0.
    const std::int64_t l = std::max<std::int64_t>(source - n.start, 0);
    // The new point takes the curve's own value at that tick, so it starts out on the line already
    // drawn.
    const double value = n.bendAt(l);
    std::vector<PitchPoint> points = n.bend;
    std::size_t index = 0;
    if (points.empty() && l < 1) {
        points.push_back({l, value, 0.0});
    } else if (points.empty()) {
        // The first slide away from the note's start also gets an anchor at tick 0 with no shift,
        // and the drag moves the second point.
        points.push_back({0, 0.0, 0.0});
        points.push_back({l, value, 0.0});
        index = 1;
    } else {
        // Inserts behind points with the same tick and keeps the list sorted: among ticks 0, 120
        // and 240, a new point at 120 gets index 2. The index is taken before the insert, which
        // invalidates the iterator.
        const auto after = std::upper_bound(points.begin(), points.end(), l,
                                            [](std::int64_t t, const PitchPoint& p) { return t < p.tick; });
        index = static_cast<std::size_t>(after - points.begin());
        points.insert(after, PitchPoint{l, value, 0.0});
    }
    slideHadPoints_ = !n.bend.empty();
    slidePreview = SlidePreview{n.id, std::move(points)};
    gesture = Gestures::SlidePoint{n.id, static_cast<int>(index)};
    markDirty();
}

// Expects the gesture to be a SlidePoint, since it is read without a test. Changes go to the
// preview only.
void PianoRollCanvas::slideDrag(QPointF to, Modifiers flags, const MidiClip& clip) {
    const auto* drag = std::get_if<Gestures::SlidePoint>(&gesture);
    const auto n = noteByID(drag->noteID);
    if (!n || !slidePreview || slidePreview->noteID != n->id || drag->index < 0 ||
        static_cast<std::size_t>(drag->index) >= slidePreview->bend.size())
        return;
    std::vector<PitchPoint>& bend = slidePreview->bend;
    const auto i = static_cast<std::size_t>(drag->index);
    std::int64_t tick = view().tick(to.x()) - clip.startTicks + clip.offsetTicks - n->start;
    if (!flags.contains(Modifier::control)) tick = Snap::ticks(tick, snapStep());
    tick = std::max<std::int64_t>(tick, 0);
    const std::int64_t lo = i == 0 ? 0 : bend[i - 1].tick;
    tick = std::max(tick, lo);
    // A point may reach its neighbours' ticks but not pass them, so the order and the dragged
    // index stay valid. Between 100 and 300, a drag to 350 stops at 300. Equal ticks are allowed.
    if (i + 1 < bend.size()) tick = std::min(tick, bend[i + 1].tick);
    const double raw = (slideY(*n, 0) - to.y()) / session.pianoViewport().noteHeight();
    // Whole semitones by default, hundredths with the command modifier: 2.374 becomes 2 or 2.37.
    double value = flags.contains(Modifier::command) ? std::round(raw * 100.0) / 100.0 : std::round(raw);
    // A division by a zero row height gives infinity or NaN, which is turned into 0 before the
    // clamp.
    value = std::clamp(std::isfinite(value) ? value : 0.0, -48.0, 48.0);
    // Compares with the old value, so it must come before the assignment below. Sounding only on a
    // new whole semitone keeps fine drags quiet.
    if (std::round(value) != std::round(bend[i].semitones))
        session.notes().auditionNote(std::clamp(n->pitch + static_cast<int>(std::round(value)), 0, 127), n->velocity,
                                     true);
    bend[i].tick = tick;
    bend[i].semitones = value;
    markDirty();
}

void PianoRollCanvas::slideRelease() {
    const auto* drag = std::get_if<Gestures::SlidePoint>(&gesture);
    const auto n = noteByID(drag->noteID);
    std::optional<SlidePreview> preview = std::move(slidePreview);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly or the canvas
    // would go on showing a preview.
    slidePreview.reset();
    // A press and release that changed no point ends here and writes nothing.
    if (!n || !preview || preview->noteID != n->id || preview->bend == n->bend) return;
    commitSlide(*n, std::move(preview->bend), localized(slideHadPoints_ ? "Edit Slide" : "Slide"));
}

// Shared by release and deletion. Points that all lie within 0.005 semitones of zero are dropped,
// which removes the slide altogether.
bool PianoRollCanvas::commitSlide(const MidiNote& note, std::vector<PitchPoint> points, const std::string& label) {
    if (std::all_of(points.begin(), points.end(), [](const PitchPoint& p) { return std::abs(p.semitones) < 0.005; }))
        points.clear();
    // The note is lengthened to hold its last point but never shortened: length 480 with a point
    // at 600 becomes 600.
    const std::int64_t length = points.empty() ? note.length : std::max(note.length, points.back().tick);
    const auto clip = session.notes().editorClip();
    if (!clip) return false;
    const NoteWrite write{note.id, note.pitch, note.velocity, note.start, length, std::move(points)};
    return writeNotes(*clip, {write}, {}, label);
}

} // namespace quorl::studio
