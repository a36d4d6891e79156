// The canvas's picture, in drawing order: background, rows, clip window, grid lines, notes,
// marquee, lane, keyboard, ruler. Rendered into the cache only when the canvas is dirty.
#include "studio/ui/pianoroll/PianoRollCanvas.h"

#include "studio/model/values/Grid.h"
#include "studio/model/session/Session.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/PlayheadView.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/pianoroll/PianoRollPainter.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace quorl::studio {

namespace {

// Paints the whole piano roll from the current view geometry, the session's clip and the gesture
// in progress. draw is the entry point: it sets drawnClip_ and drawnTrackColor_, which paint reads
// for each note, and clears the clip pointer before it returns. Under the notes, drawBackdrop
// tries a fast copy of ready-made pixel rows; when it declines, drawRows, drawClipWindow and the
// grid lines build the same layers one by one. Gestures are shown by changing what is painted, and
// the notes themselves are left as they are.
QColor alpha(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// drawRows and drawBackdrop use the same two opacities for their octave lines, so a change here
// belongs there too.
QColor hairline(const ThemeColors& colors) { return alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16); }

// Cents are added only when the bend is a single point at tick 0, a constant detune. A bend with
// more points shows the plain pitch name.
std::string labelOf(int pitch, const std::vector<PitchPoint>& bend) {
    std::string name = Pitch::name(pitch);
    if (bend.size() == 1 && bend.front().tick == 0) name += " " + Pitch::cents(bend.front().semitones);
    return name;
}

} // namespace

// The layer order matters: notes lie over the backdrop, and the lane, keyboard and ruler come
// after the grid clip is lifted. With no editor clip the area is only filled.
void PianoRollCanvas::draw(QPainter& painter, const QRectF& dirty) {
    const ThemeColors& colors = ThemeColors::current();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF area = dirty.intersected(QRectF(rect()));
    const auto clip = session.notes().editorClip();
    if (!clip) {
        painter.fillRect(area, colors.graphite);
        return;
    }
    {
        // The background only where the rows will not cover it: filling the grid twice is
        // the largest single cost of a frame at scale 2.
        const pianoroll::View v = view();
        const pianoroll::PitchRange pitches = pianoroll::visiblePitches(v);
        const QRectF grid = v.gridRect();
        const QRectF rows = QRectF(grid.left(), v.rowTop(pitches.hi), grid.width(),
                                   (pitches.hi - pitches.lo + 1) * v.noteHeight)
                                .intersected(grid);
        QRegion background(area.toAlignedRect());
        // toAlignedRect rounds outwards, so the outermost pixels may be only partly covered by
        // rows. Rows from 10.4 to 20.6 align to 10–21, and the inset leaves 11–20 unfilled, with
        // background under both edges.
        if (!rows.isEmpty()) background -= QRegion(rows.toAlignedRect().adjusted(1, 1, -1, -1));
        for (const QRect& r : background) painter.fillRect(r, colors.graphite);
    }
    // Points at the clip held by this call, so it must not be read after draw returns.
    drawnClip_ = &*clip;
    drawnTrackColor_ = toQColor(session.trackColor(clip->trackID));
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    painter.save();
    // Within whatever the render is limited to (the columns a slide uncovered).
    painter.setClipRect(grid, Qt::IntersectClip);
    const QColor lineColors[3] = {alpha(colors.silver, 0.022), alpha(colors.silver, 0.055), alpha(colors.silver, 0.12)};
    // A false result means nothing has been painted yet, so the slower path starts from a clean
    // grid and draws no layer twice.
    if (!drawBackdrop(painter, *clip, lineColors)) {
        drawRows(painter);
        drawClipWindow(painter, *clip);
        painter_->gridLines(painter, grid, pianoroll::gridTicks(v, grid), lineColors);
    }
    drawNotes(painter, *clip);
    drawSlides(painter, *clip);
    drawShape(painter);
    if (marqueeRect) {
        painter.fillRect(*marqueeRect, alpha(colors.accent, 0.1));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(alpha(colors.accent, 0.7), 1.0));
        painter.setBrush(Qt::NoBrush);
        // The half-unit inset centres the one-unit pen inside the rectangle's edge, so the outline
        // stays within the filled area.
        painter.drawRect(marqueeRect->adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // Ends the grid clip; the lane, keyboard and ruler lie outside it and would otherwise be cut
    // away.
    painter.restore();
    if (const auto& lane = session.editorLane()) drawControllerLane(painter, *clip, static_cast<int>(*lane));
    else drawVelocityLane(painter, *clip);
    drawLaneLabel(painter);
    drawKeyboard(painter);
    drawRuler(painter, *clip);
    drawnClip_ = nullptr;
    if (playheadView != nullptr) playheadView->refresh();
}

void PianoRollCanvas::drawRows(QPainter& painter) {
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const pianoroll::PitchRange pitches = pianoroll::visiblePitches(v);
    const QColor line = alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16);
    const double top = v.rowTop(pitches.hi);
    // Both colours must be opaque. A translucent black row has to blend over the white fill, which
    // only the other branch lays beneath it.
    if (colors.lane.alpha() == 255 && colors.well.alpha() == 255) {
        // Opaque rows: each pixel is filled once, runs of white rows together.
        for (int p = pitches.hi; p >= pitches.lo;) {
            const bool black = Pitch::isBlackKey(p);
            int q = p;
            while (q - 1 >= pitches.lo && Pitch::isBlackKey(q - 1) == black) --q;
            const double runTop = v.rowTop(p);
            // The run's height is the distance to the top of the row below it. Pitches 65 and 64
            // are both white keys and make one fill; 63 is black and starts the next.
            painter.fillRect(QRectF(grid.left(), runTop, grid.width(), v.rowTop(q - 1) - runTop),
                             black ? colors.well : colors.lane);
            p = q - 1;
        }
    } else {
        // The white rows as one fill, then the black ones over it.
        painter.fillRect(QRectF(grid.left(), top, grid.width(), (pitches.hi - pitches.lo + 1) * v.noteHeight),
                         colors.lane);
        for (int p = pitches.hi; p >= pitches.lo; --p)
            if (Pitch::isBlackKey(p))
                painter.fillRect(QRectF(grid.left(), v.rowTop(p), grid.width(), v.noteHeight), colors.well);
    }
    // The octave line is the last unit of each C row: with a row top of 100 and a note height of
    // 16 it covers 115 to 116.
    for (int p = pitches.hi; p >= pitches.lo; --p)
        if (p % 12 == 0) painter.fillRect(QRectF(grid.left(), v.rowTop(p) + v.noteHeight - 1, grid.width(), 1), line);
}

// Returns false before touching the painter when the strips cannot be used, and true once the
// whole grid is covered, including the parts above and below the rows.
bool PianoRollCanvas::drawBackdrop(QPainter& painter, const MidiClip& clip, const QColor (&lineColors)[3]) {
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const double scale = painter.device()->devicePixelRatioF();
    // Tests whether a device coordinate is a whole pixel, allowing for floating-point error. At
    // scale 1.5 a left edge of 58 lands on 87 and passes, while 57 lands on 85.5 and sends the
    // caller to the slower path.
    const auto whole = [](double x) { return std::abs(x - std::round(x)) < 1e-6; };
    // Every layer under the notes (rows, the clip window's shade and end, the grid lines) is the
    // same down a row's height. So each kind of row is composed once, one device pixel high,
    // and stretched over its rows: one opaque copy per run of rows in place of a fill and two
    // blends over the whole grid. Only where the strip's pixels meet the canvas's exactly.
    if (painter_->literal || !PianoRollPainter::stampable(painter) || grid.isEmpty() || colors.lane.alpha() != 255 ||
        colors.well.alpha() != 255 || colors.graphite.alpha() != 255 || !whole(grid.left() * scale) ||
        !whole(grid.width() * scale))
        return false;
    const std::vector<pianoroll::GridLine> lines = pianoroll::gridTicks(v, grid);
    const QColor hairline = alpha(colors.hairlineBase, colors.isDark ? 0.13 : 0.16);
    const int pixels = static_cast<int>(std::lround(grid.width() * scale));
    // octave is a white row with the hairline over it, outside is the bare background beyond the
    // pitch range, and kinds is just the count.
    enum Kind { white, black, octave, outside, kinds };
    QImage strips[kinds];
    for (int kind = 0; kind < kinds; ++kind) {
        QImage strip(pixels, 1, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(scale);
        {
            QPainter p(&strip);
            // Maps the grid's top left corner to the strip's origin, so drawClipWindow and
            // gridLines can work in canvas coordinates. Their full-height fills are cut to the
            // single pixel row.
            p.translate(-grid.left(), -grid.top());
            const QRectF row(grid.left(), grid.top(), grid.width(), grid.height());
            p.fillRect(row, kind == black ? colors.well : kind == outside ? colors.graphite : colors.lane);
            // The hairline goes on before the clip shade and grid lines, the same order as in the
            // slower path; otherwise the two paths would give different pixels.
            if (kind == octave) p.fillRect(row, hairline);
            drawClipWindow(p, clip);
            painter_->gridLines(p, grid, lines, lineColors);
        }
        strips[kind] = strip.convertToFormat(QImage::Format_RGB32); // opaque: copied, not blended
    }
    // Edges snap to device rows as a fill's edges do (rounded), so the bands tile the grid.
    const auto snapped = [scale](double y) { return std::floor(y * scale + 0.5) / scale; };
    // Into the canvas's own cache the rows are copied straight (opaque pixels read the same in
    // either format); any other device gets the strip stretched by the painter.
    const bool direct = painter.device() == static_cast<QPaintDevice*>(&cache_) &&
                        cache_.format() == QImage::Format_ARGB32_Premultiplied && cache_.isDetached() &&
                        cache_.devicePixelRatio() == scale;
    const int left = static_cast<int>(std::lround(grid.left() * scale));
    const auto band = [&](Kind kind, double top, double bottom) {
        top = snapped(std::max(top, grid.top()));
        bottom = snapped(std::min(bottom, grid.bottom()));
        // Bands clamped to nothing end here, so callers may pass ranges that lie partly or wholly
        // outside the grid.
        if (!(bottom > top)) return;
        if (!direct) {
            painter.drawImage(QRectF(grid.left(), top, grid.width(), bottom - top), strips[kind],
                              QRectF(0, 0, pixels, 1));
            return;
        }
        const int from = std::clamp(static_cast<int>(std::lround(top * scale)), 0, cache_.height());
        const int to = std::clamp(static_cast<int>(std::lround(bottom * scale)), 0, cache_.height());
        // All of the grid's columns, or only those a slide uncovered.
        int first = left, last = left + std::min(pixels, cache_.width() - left);
        // The direct copy bypasses the painter and its clip, so the column limit has to be applied
        // by hand. The second value is exclusive.
        if (partialColumns_) {
            first = std::max(first, partialColumns_->first);
            last = std::min(last, partialColumns_->second);
        }
        if (last <= first || left < 0) return;
        // Four bytes per pixel, counted from the grid's left edge. With left at 116 and first at
        // 300, the copy starts at strip column 184, byte 736.
        const uchar* row = strips[kind].constScanLine(0) + static_cast<std::size_t>(first - left) * 4;
        // QImage::scanLine makes a deep copy of an image that shares its data, which is why the
        // direct path requires cache_ to be detached while the painter is open on it.
        for (int y = from; y < to; ++y)
            std::memcpy(cache_.scanLine(y) + static_cast<std::size_t>(first) * 4, row,
                        static_cast<std::size_t>(last - first) * 4);
    };
    const pianoroll::PitchRange pitches = pianoroll::visiblePitches(v);
    const double rowsTop = v.rowTop(pitches.hi), rowsBottom = v.rowTop(pitches.lo - 1);
    // Covers the space above the highest row; when the rows reach the grid's top this band is
    // empty.
    band(outside, grid.top(), rowsTop);
    for (int p = pitches.hi; p >= pitches.lo;) {
        const bool isBlack = Pitch::isBlackKey(p);
        int q = p;
        while (q - 1 >= pitches.lo && Pitch::isBlackKey(q - 1) == isBlack) --q;
        // A run of rows of one colour, with the octave line at the foot of its C row, if any.
        double top = v.rowTop(p);
        // Splits the run at each C. With a C row top of 100 and a note height of 16, the white
        // band ends at 115, the octave band covers 115 to 116, and the next white band starts at
        // 116.
        for (int r = p; r >= q; --r) {
            if (r % 12 != 0) continue;
            const double line = v.rowTop(r) + v.noteHeight - 1;
            band(isBlack ? black : white, top, line);
            band(octave, line, line + 1);
            top = line + 1;
        }
        // The rest of the run below its last octave line. It is empty when the run ends on a C.
        band(isBlack ? black : white, top, v.rowTop(q - 1));
        p = q - 1;
    }
    band(outside, rowsBottom, grid.bottom());
    return true;
}

// Also called by drawBackdrop with a strip's painter, so it relies on the caller for clipping and
// a suitable transform.
void PianoRollCanvas::drawClipWindow(QPainter& painter, const MidiClip& clip) {
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const double startX = v.x(static_cast<double>(clip.startTicks));
    const double endX = v.x(static_cast<double>(clip.startTicks + clip.lengthTicks));
    const QColor shade = alpha(colors.graphite, 0.55);
    // The width stops at 0 when the clip starts left of the grid. With the grid's left at 58 and
    // the clip start at x = 200, the shade is 142 wide.
    painter.fillRect(QRectF(grid.left(), grid.top(), std::max(startX - grid.left(), 0.0), grid.height()), shade);
    painter.fillRect(QRectF(endX, grid.top(), std::max(grid.right() - endX, 0.0), grid.height()), shade);
    // Drawn even when the clip's end is scrolled out of sight; the painter's clip or the strip's
    // edge then cuts it off.
    painter.fillRect(QRectF(endX, grid.top(), 1, grid.height()), alpha(colors.silver, 0.25));
}

// Picks candidates by start tick, drops those in rows out of sight, and paints the rest with any
// resize or draw preview applied. Copies being moved are collected on the way and painted last, so
// they lie over the other notes.
void PianoRollCanvas::drawNotes(QPainter& painter, const MidiClip& clip) {
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const std::set<std::string>& selected = session.selection().noteIDs;
    // Until the drag has really started, a Move gesture draws every note in its usual place.
    const bool moving = std::holds_alternative<Gestures::Move>(gesture) && dragStarted;
    const auto* resize = std::get_if<Gestures::Resize>(&gesture);
    const auto* drawing = std::get_if<Gestures::Draw>(&gesture);
    const auto& all = notes();
    const auto visible = [&](const QRectF& r) { return r.right() >= grid.left() && r.left() <= grid.right() &&
                                                       r.bottom() >= grid.top() && r.top() <= grid.bottom(); };
    // Only notes that can reach the grid's ticks are looked at: a note is drawn at least 3
    // points wide, and a resize or draw preview stretches selected notes by `resizeTicks`.
    const std::int64_t reach =
        static_cast<std::int64_t>(std::ceil(4.0 / v.pixelsPerTick)) + 1 + std::abs(resizeTicks);
    // Turns an x position into a tick of the clip's source. At the grid's left edge, with
    // originTick 1000, clip start 960 and offset 240, the result is 1000 - 960 + 240 = 280.
    const auto sourceTick = [&](double x) {
        return static_cast<std::int64_t>(std::floor(v.originTick + (x - grid.left()) / v.pixelsPerTick)) -
               clip.startTicks + clip.offsetTicks;
    };
    // At 0.1 pixels per tick and no resize, the range is widened by 40 + 1 = 41 ticks on each
    // side.
    const std::int64_t from = sourceTick(grid.left()) - reach, to = sourceTick(grid.right()) + reach;
    // A note that starts well before the left edge may still sound into view, so the search begins
    // earlier by the longest note's length.
    const std::int64_t longest = std::max<std::int64_t>(longestNote(), 1);
    std::vector<std::size_t> candidates = notesStartingIn(from - longest, to);
    if (moving && moveTicks != 0) {
        // The moved copies come from wherever the move takes them onto the grid.
        std::vector<std::size_t> sources = notesStartingIn(from - longest - moveTicks, to - moveTicks);
        std::vector<std::size_t> both;
        both.reserve(candidates.size() + sources.size());
        // set_union needs both index lists in ascending order, which notesStartingIn must keep to.
        // It also merges indices found in both, so no note is painted twice.
        std::set_union(candidates.begin(), candidates.end(), sources.begin(), sources.end(), std::back_inserter(both));
        candidates = std::move(both);
    }
    // Rows outside the grid hold nothing to draw: a note is skipped before its rectangle is made
    // (a moved copy by the rows it is moved to, a bend of up to a semitone either way).
    const double lowest = v.topPitch - grid.height() / v.noteHeight - 1.0;
    // With topPitch 72, a grid height of 320 and rows of 16, pitches from 72 - 20 - 1 = 51 up to
    // 73 pass.
    const auto inRows = [&](double pitch) { return pitch <= v.topPitch + 1.0 && pitch >= lowest; };
    const double shiftRows = moveSemitones + moveFine;
    std::vector<const MidiNote*> movedCopies;
    for (const std::size_t index : candidates) {
        const MidiNote& n = all[index];
        const bool shown = inRows(n.pitch);
        const bool copyShown = moving && (inRows(n.pitch + shiftRows - 1) || inRows(n.pitch + shiftRows + 1));
        if (!shown && !copyShown) continue;
        const bool isSelected = selected.count(n.id) != 0;
        // These pointers refer to elements of notes(), so that list must not change before the
        // last loop has run.
        if (moving && isSelected && copyShown) movedCopies.push_back(&n);
        if (!shown) continue;
        if (moving && isSelected) {
            const QRectF r = v.noteRect(clip, n);
            // The original stays as a faint ghost during a plain move, but keeps its normal look
            // when duplicating, because it will remain there.
            if (visible(r)) paint(painter, n, r, false, !duplicating);
            continue;
        }
        std::int64_t start = n.start, length = n.length;
        if (resize != nullptr && isSelected) {
            const auto span = pianoroll::resized({n.start, n.length}, resizeTicks, resize->left);
            start = span.start;
            length = span.length;
        }
        // For a note being drawn, resizeTicks is the whole length and not a difference. While it
        // is 0 or less the note keeps its stored length.
        if (drawing != nullptr && drawing->noteID == n.id && resizeTicks > 0) length = resizeTicks;
        const QRectF r = v.noteRect(clip, start, length, n.pitch);
        if (visible(r)) paint(painter, n, r, isSelected, false);
    }
    if (!moving) return;
    // The time shift is applied to the rectangle in pixels, and copy.start is left alone: 240
    // ticks at 0.1 pixels per tick move it by 24.
    const double shift = static_cast<double>(moveTicks) * v.pixelsPerTick;
    for (const MidiNote* original : movedCopies) {
        const MidiNote& n = *original;
        MidiNote copy = n;
        // The whole and fine parts are added before transposing, and both pitch and bend are taken
        // from the result, so the label and the row agree with the move.
        const auto moved = n.transposedBy(moveSemitones + moveFine);
        copy.pitch = moved.pitch;
        copy.bend = moved.bend;
        const QRectF r = v.noteRect(clip, copy).translated(shift, 0);
        if (visible(r)) paint(painter, copy, r, true, false);
    }
}

// Values from a running gesture win over the stored ones: velocityPreview replaces the velocity
// and mutePaint the muted state. Both are only read here.
void PianoRollCanvas::paint(QPainter& painter, const MidiNote& n, const QRectF& rect, bool isSelected, bool ghost) {
    const ThemeColors& colors = ThemeColors::current();
    const MidiClip* clip = drawnClip_;
    auto preview = velocityPreview.find(n.id);
    const int velocity = preview != velocityPreview.end() ? preview->second : n.velocity;
    bool muted = n.muted;
    if (mutePaint && mutePaint->ids.count(n.id) != 0) muted = mutePaint->muted;
    QColor color = colors.silver;
    if (!isSelected) {
        const QColor track = clip != nullptr ? drawnTrackColor_ : colors.silver;
        // Softer notes get a larger mix fraction: 0 at velocity 127, about 0.17 at 64 and 0.35 at
        // 0. Selected notes skip this and stay silver.
        color = canvasdrawing::blended(track, (1.0 - velocity / 127.0) * 0.35, colors.graphite);
    }
    double opacity = 1.0;
    // The first match wins, so the opacities never multiply: a muted ghost gets 0.25, and a muted
    // note outside the clip window gets 0.22.
    if (ghost) opacity = 0.25;
    else if (muted) opacity = 0.22;
    else if (clip != nullptr && !pianoroll::inClipWindow(*clip, n.start)) opacity = 0.35;
    using Outline = PianoRollPainter::Outline;
    // Selection wins over muting: a selected muted note has the selected outline and no dashes,
    // and shows its muting by opacity alone.
    const Outline outline = isSelected ? Outline::selected : muted ? Outline::none : Outline::plain;
    painter_->body(painter, rect, alpha(color, opacity), outline, colors.accent, colors.graphite);
    if (muted && !isSelected) PianoRollPainter::dashedOutline(painter, rect, color);
    // Labels are left out on narrow notes and in rows lower than 12, where the text would not fit.
    if (rect.width() > 30 && session.pianoViewport().noteHeight() >= 12)
        painter_->text(painter, QPointF(rect.left() + 4, rect.top()), labelOf(n.pitch, n.bend),
                       PianoRollPainter::noteFont(), alpha(colors.graphite, 0.8));
}

// Uses the same visible pitches and row tops as the grid, so keys and rows line up while scrolling
// and zooming.
void PianoRollCanvas::drawKeyboard(QPainter& painter) {
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const pianoroll::PitchRange pitches = pianoroll::visiblePitches(v);
    const auto* key = std::get_if<Gestures::Key>(&gesture);
    painter.save();
    painter.setClipRect(QRectF(0, grid.top(), pianoroll::keyboardWidth, grid.height()));
    const QColor separator = alpha(colors.graphite, 0.35);
    for (int p = pitches.hi; p >= pitches.lo; --p) {
        const QRectF r(0, v.rowTop(p), pianoroll::keyboardWidth, v.noteHeight);
        // The key held by a Key gesture takes the accent colour, whether it is black or white.
        const QColor fill = key != nullptr && key->pitch == p ? colors.accent
                            : Pitch::isBlackKey(p)           ? colors.blackKey
                                                             : colors.whiteKey;
        painter.fillRect(r, fill);
        painter.fillRect(QRectF(0, r.bottom() - 0.5, pianoroll::keyboardWidth, 0.5), separator);
    }
    const QColor name = alpha(colors.blackKey, 0.75);
    // Names need a second pass. In a row of height 8 the text starts 2 above the row and can run
    // past its foot, where the next key's fill would cover it.
    for (int p = pitches.hi; p >= pitches.lo; --p)
        if (p % 12 == 0)
            painter_->text(painter, QPointF(32, v.rowTop(p) + (v.noteHeight - 12) * 0.5), Pitch::name(p),
                           PianoRollPainter::keyFont(), name);
    painter.restore();
    painter.fillRect(QRectF(57, grid.top(), 1, grid.height()), hairline(colors));
}

// Drawn last, in the order surface, bar marks, clip strip, corner, hairline, with each later part
// covering what runs under it.
void PianoRollCanvas::drawRuler(QPainter& painter, const MidiClip& clip) {
    const ThemeColors& colors = ThemeColors::current();
    const pianoroll::View v = view();
    const QRectF grid = v.gridRect();
    const double w = width();
    painter.fillRect(QRectF(0, 0, w, pianoroll::rulerHeight), colors.surface);
    const QColor mark = alpha(colors.silver, 0.25);
    const std::int64_t bar = pianoroll::barTicks(v);
    // Far enough left that the first bar line in view gets its label.
    double lastLabel = -100.0;
    for (const auto& line : pianoroll::gridTicks(v, QRectF(grid.left(), 0, grid.width(), pianoroll::rulerHeight))) {
        if (line.weight != 2) continue;
        const double x = std::round(line.x);
        painter.fillRect(QRectF(x, 8, 1, 16), mark);
        // Keeps labels more than 36 apart. With bar lines at 100, 120 and 140, those at 100 and
        // 140 are labelled and 120 has only its mark.
        if (line.x > lastLabel + 36) {
            // The tick is worked back from the line's x and rounded, because a result just under
            // the bar would give the previous number after the integer division. With bars of 3840
            // ticks, tick 7680 is labelled 3.
            const auto tick = static_cast<std::int64_t>(std::llround(v.originTick + (line.x - grid.left()) / v.pixelsPerTick));
            painter_->text(painter, QPointF(line.x + 4, 5), std::to_string(tick / bar + 1), PianoRollPainter::rulerFont(),
                           colors.muted);
            lastLabel = line.x;
        }
    }
    const double startX = v.x(static_cast<double>(clip.startTicks));
    const double endX = v.x(static_cast<double>(clip.startTicks + clip.lengthTicks));
    // Starts the strip no further left than the grid; if the clip ends before that, the width
    // below becomes 0.
    const double a = std::max(startX, grid.left());
    painter.fillRect(QRectF(a, 21, std::max(endX - a, 0.0), 3), alpha(toQColor(session.trackColor(clip.trackID)), 0.8));
    // Repaints the corner above the keyboard, covering any mark or label that strayed left of the
    // grid.
    painter.fillRect(QRectF(0, 0, pianoroll::keyboardWidth, pianoroll::rulerHeight), colors.surface);
    // The clip strip covers 21 to 24, so this line goes over its last unit and must come after it.
    painter.fillRect(QRectF(0, 23, w, 1), hairline(colors));
}

} // namespace quorl::studio
