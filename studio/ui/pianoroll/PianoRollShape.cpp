// The melody shape tool on the canvas: a free line drawn over the grid is turned into notes on
// the song's scale at every movement, previewed with the line and the scale's name, and written
// into the clip as one history step on release.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/ui/support/EditorViews.h"
#include "studio/model/values/Grid.h"
#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/arrangement/EdgeScroller.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>

namespace quorl::studio {

namespace {

// The key finder reads at most this many notes of a clip once the list has passed it; it bounds
// the work of a press on a large project.
constexpr std::size_t keyNoteLimit = 20000;

QColor faded(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

} // namespace

MelodyShape::Point PianoRollCanvas::shapePoint(QPointF at) const {
    const PianoRollViewport& viewport = session.pianoViewport();
    const QRectF grid = gridRect();
    return {std::max(viewport.originTick() + (at.x() - grid.left()) / viewport.pixelsPerTick(), 0.0),
            viewport.topPitch() - (at.y() - grid.top()) / viewport.noteHeight() + 0.5};
}

// Collects pitch and length pairs for the key finder from unmuted clips of take 0. A source is
// read whole, whatever part of it the clip shows, and a source used by two clips counts twice.
MelodyShape::Key PianoRollCanvas::songKey() const {
    const ProjectState& state = session.state();
    std::vector<std::pair<int, std::int64_t>> notes;
    std::map<std::string, bool> drumKits; // by track id: one patch decode per track
    for (const MidiClip& clip : state.midiClips.notes()) {
        if (clip.take != 0 || clip.muted) continue;
        auto kit = drumKits.find(clip.trackID);
        if (kit == drumKits.end()) {
            const auto sampler = session.tracks().sampler(clip.trackID);
            // A track without a sampler, or whose patch leaves the kit flag unset, is stored as
            // false, so its other clips skip the lookup too.
            kit = drumKits.emplace(clip.trackID,
                                   sampler && session.devices().samplerPatch(*sampler).kit.value_or(false)).first;
        }
        if (kit->second) continue;
        const MidiSource* source = state.midiSource(clip.sourceID);
        if (source == nullptr) continue;
        for (const MidiNote& note : source->notes.notes()) {
            if (note.muted) continue;
            notes.emplace_back(note.pitch, note.length);
            if (notes.size() > keyNoteLimit) break;
        }
    }
    return MelodyShape::key(notes);
}

// The key is found once per press and kept in shapeKey, because songKey walks the whole project
// and reshape runs at every movement.
void PianoRollCanvas::beginShape(QPointF at) {
    gesture = Gestures::Shape{};
    shapeKey = songKey();
    shapeLine = {shapePoint(at)};
    reshape();
}

// Only the horizontal axis is given to the edge scroller, so dragging past the grid's side moves
// through time while the pitch rows stay put. Points are appended in the order drawn, so their
// ticks may fall as well as rise.
void PianoRollCanvas::extendShape(QPointF to) {
    scroller().update(to, Qt::NoModifier, gridRect(), EdgeScroller::Axes::horizontal);
    shapeLine.push_back(shapePoint(to));
    reshape();
}

// Rebuilds the notes from the whole line instead of adding to them, so a changed scale, hold or
// snap setting applies to the entire line at the next movement. A pitch is sounded only when the
// last note is new or its pitch differs, which keeps a level stroke from striking at every mouse
// event.
void PianoRollCanvas::reshape() {
    const EditorViews& options = EditorViews::shared();
    const std::int64_t step = snapStep().value_or(240);
    const auto allowed = MelodyShape::allowed(options.shapeScale(), shapeKey.value_or(MelodyShape::Key{}));
    const bool wasEmpty = shapeNotes.empty();
    // Read before shapeNotes is replaced below. The -1 is never compared, since wasEmpty decides
    // that case first.
    const int lastPitch = wasEmpty ? -1 : shapeNotes.back().pitch;
    shapeNotes = MelodyShape::notes(shapeLine, step, allowed, options.shapeHold());
    if (!shapeNotes.empty() && (wasEmpty || shapeNotes.back().pitch != lastPitch))
        session.notes().auditionNote(shapeNotes.back().pitch, static_cast<int>(session.notes().noteVelocity()), true);
    markDirty();
}

void PianoRollCanvas::drawShape(QPainter& painter) {
    if (!std::holds_alternative<Gestures::Shape>(gesture) || shapeLine.empty()) return;
    const ThemeColors& colors = ThemeColors::current();
    const PianoRollViewport& viewport = session.pianoViewport();
    const QRectF grid = gridRect();
    const double origin = viewport.originTick(), ppt = viewport.pixelsPerTick();
    const double top = viewport.topPitch(), row = viewport.noteHeight();
    const auto x = [&](double tick) { return grid.left() + (tick - origin) * ppt; };
    // The half row puts a whole pitch at its row's middle; the note rectangles below leave it out
    // because they start from the row's top edge.
    const auto y = [&](double pitch) { return grid.top() + (top - pitch + 0.5) * row; };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colors.accent, 1.0));
    painter.setBrush(faded(colors.accent, 0.45));
    for (const MelodyShape::Note& n : shapeNotes) {
        // The insets leave a one-point gap above, below and after each note. The minimum of 3
        // keeps short notes visible when zoomed out: 120 ticks at 0.01 points per tick would be
        // 0.2 points wide.
        const QRectF r(x(static_cast<double>(n.start)), grid.top() + (top - n.pitch) * row + 1,
                       std::max(ppt * static_cast<double>(n.length) - 1, 3.0), row - 2);
        painter.drawRoundedRect(r, 2.5, 2.5);
    }
    // Only the stretches of the line that reach the grid are stroked: a segment entirely beyond
    // the pen's reach of either side draws nothing, and where such segments are left out the
    // line simply starts again, out of sight.
    QPainterPath line;
    const double reach = 4.0;
    // Takes the larger and smaller end because a segment can run from right to left.
    const auto shown = [&](double a, double b) {
        return std::max(a, b) >= grid.left() - reach && std::min(a, b) <= grid.right() + reach;
    };
    bool open = false;
    double lastX = x(shapeLine.front().tick);
    if (shapeLine.size() == 1) line.moveTo(lastX, y(shapeLine.front().pitch));
    for (std::size_t i = 1; i < shapeLine.size(); ++i) {
        const double nextX = x(shapeLine[i].tick);
        if (shown(lastX, nextX)) {
            // A new subpath starts only after a skipped segment. With the grid's left edge at 0
            // and points at x -50, -20 and 30, the first segment is left out and the path begins
            // at -20.
            if (!open) line.moveTo(lastX, y(shapeLine[i - 1].pitch));
            line.lineTo(nextX, y(shapeLine[i].pitch));
            open = true;
        } else {
            open = false;
        }
        lastX = nextX;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faded(colors.silver, 0.85), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
    if (shapeKey) {
        painter.setFont(controlFont(11, QFont::DemiBold));
        // Hides the viewport origin declared above; x is unaffected because it captured the outer
        // one. The large box below keeps the label from being cut off.
        painter.setPen(colors.silver);
        // The point is the text's top-left corner, not its baseline.
        const QPointF origin(x(shapeLine.front().tick) + 6, y(shapeLine.front().pitch) - 22);
        painter.drawText(QRectF(origin, QSizeF(1000, 100)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromStdString(shapeLabel()));
    }
    painter.restore();
}

// The chromatic choice names no key because every semitone is allowed; the key choice leaves the
// switch and returns the plain name.
std::string PianoRollCanvas::shapeLabel() const {
    if (!shapeKey) return {};
    switch (EditorViews::shared().shapeScale()) {
    case EditorViews::ShapeScale::chromatic: return localized("Chromatic");
    case EditorViews::ShapeScale::pentatonic: return MelodyShape::name(*shapeKey) + localized(" pentatonic");
    case EditorViews::ShapeScale::key: break;
    }
    return MelodyShape::name(*shapeKey);
}

// Turns song ticks into the source's ticks and cuts notes at the clip's end. For a clip at 1920
// with offset 480 and length 960, a note at 2160 of length 960 starts at 720 and is cut to 720, as
// the clip ends at 1440.
void PianoRollCanvas::commitShape(const MidiClip& c) {
    const std::int64_t velocity = session.notes().noteVelocity();
    const std::int64_t end = c.offsetTicks + c.lengthTicks;
    std::vector<NoteWrite> writes;
    for (const MelodyShape::Note& n : shapeNotes) {
        const std::int64_t s = n.start - c.startTicks + c.offsetTicks;
        if (s < c.offsetTicks || s >= end) continue; // outside the clip
        writes.push_back(NoteWrite{newIdentifier("note"), n.pitch, static_cast<int>(velocity), s,
                                   std::min(end - s, n.length), std::nullopt});
    }
    if (!writes.empty()) {
        // Taking the range from the first and last write relies on shapeNotes being ordered by
        // start. The range is half open: a note starting exactly at its end stays, as does one
        // that starts earlier and sounds into it.
        const std::int64_t first = writes.front().start, last = writes.back().start + writes.back().length;
        std::vector<std::string> removals;
        if (EditorViews::shared().shapeReplace())
            for (const MidiNote& note : session.notes().editorNotes())
                if (note.start >= first && note.start < last) removals.push_back(note.id);
        if (const auto clip = session.notes().editorClip();
            clip && writeNotes(*clip, writes, removals, localized("Draw Melody"))) {
            // Reached only when the write succeeded, so the selection never names notes that were
            // not written.
            Selection next = session.selection();
            next.noteIDs.clear();
            for (const NoteWrite& w : writes) next.noteIDs.insert(w.id);
            session.setSelection(std::move(next));
        }
    }
    // Cleared even when nothing was written; drawShape draws nothing once the line is empty.
    shapeLine.clear();
    shapeNotes.clear();
}

} // namespace quorl::studio
