/*
 * Maps between timeline ticks and pitches on one side and canvas points on the other, and uses
 * that same mapping for grid lines, hit tests and marquee selection. A View is a snapshot of the
 * viewport's values, so a new one has to be taken after a scroll, zoom or resize. The grid and the
 * lane share the height below the ruler, and notes are placed through their clip's timeline
 * position.
 */
#include "studio/ui/pianoroll/PianoRollGeometry.h"

#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/Viewports.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio::pianoroll {

View View::of(const PianoRollViewport& viewport, double width, double height, double laneHeight, int numerator,
              int denominator) {
    View v;
    v.width = width;
    v.height = height;
    v.laneHeight = laneHeight;
    v.pixelsPerTick = viewport.pixelsPerTick();
    v.originTick = viewport.originTick();
    v.topPitch = viewport.topPitch();
    v.noteHeight = viewport.noteHeight();
    v.numerator = numerator;
    v.denominator = denominator;
    return v;
}

double View::shownLaneHeight() const noexcept {
    // The lane's minimum is applied last and wins on a short canvas: at height 110 the grid rule
    // leaves 26 points, the lane still gets 40 and the grid keeps 46.
    return std::max(std::min(height - rulerHeight - leastGridHeight, laneHeight), leastLaneHeight);
}

QRectF View::gridRect() const noexcept {
    return {keyboardWidth, rulerHeight, std::max(width - keyboardWidth, 0.0),
            std::max(height - rulerHeight - shownLaneHeight(), 0.0)};
}

QRectF View::velocityRect() const noexcept {
    const double lane = shownLaneHeight();
    return {keyboardWidth, height - lane, std::max(width - keyboardWidth, 0.0), lane};
}

std::int64_t View::tick(double canvasX) const noexcept {
    return static_cast<std::int64_t>(std::round(originTick + (canvasX - keyboardWidth) / pixelsPerTick));
}

int View::pitch(double y) const noexcept {
    // Rounding up gives a row its top edge but not its bottom one: with topPitch 84 and rows of
    // 14, y 24 and 30 are pitch 84, and y 38 is 83.
    return static_cast<int>(std::ceil(topPitch - (y - rulerHeight) / noteHeight));
}

QRectF View::noteRect(const MidiClip& clip, std::int64_t start, std::int64_t length, int p) const noexcept {
    const double left = x(static_cast<double>(timelineTick(clip, start)));
    // One point is left free so that consecutive notes stay apart, and very short notes keep 3
    // points to remain visible.
    const double w = std::max(pixelsPerTick * static_cast<double>(std::max<std::int64_t>(length, 1)) - 1.0, 3.0);
    return {left, rowTop(p) + 1.0, w, noteHeight - 2.0};
}

PitchRange visiblePitches(const View& view) noexcept {
    const int hi = std::min(static_cast<int>(std::ceil(view.topPitch)), 127);
    const int rows = static_cast<int>(std::ceil(view.gridRect().height() / view.noteHeight));
    // The extra row covers the one cut off at the bottom when topPitch is fractional.
    return {std::max(hi - rows - 1, 0), hi};
}

std::int64_t beatTicks(const View& view) noexcept {
    return MusicalClock::ticksPerWhole / std::max(view.denominator, 1);
}
std::int64_t barTicks(const View& view) noexcept { return std::max(view.numerator, 1) * beatTicks(view); }

std::vector<GridLine> gridTicks(const View& view, const QRectF& in) {
    const std::int64_t beat = beatTicks(view), bar = barTicks(view);
    const double z = view.pixelsPerTick;
    std::int64_t step = bar;
    if (240.0 * z >= 10.0) step = 240;
    else if (static_cast<double>(beat) * z >= 10.0) step = beat;
    const auto tickAt = [&](double gridX) {
        return static_cast<std::int64_t>(std::round(view.originTick + gridX / z));
    };
    // Rounding down to a multiple of the step ties the lines to the timeline, not the scroll
    // position: origin 500 with step 240 starts at 480.
    const std::int64_t first = (std::max<std::int64_t>(tickAt(0.0), 0) / step) * step;
    const std::int64_t last = tickAt(in.width()) + 1;
    std::vector<GridLine> lines;
    if (last >= first) lines.reserve(static_cast<std::size_t>((last - first) / step + 1));
    for (std::int64_t t = first; t <= last; t += step) {
        const int weight = t % bar == 0 ? 2 : t % beat == 0 ? 1 : 0;
        lines.push_back({in.left() + (static_cast<double>(t) - view.originTick) * z, weight});
    }
    return lines;
}

std::optional<NoteHit> noteAt(const View& view, const MidiClip& clip, const NoteItems& notes, QPointF point) {
    for (std::size_t i = notes.size(); i-- > 0;) {
        const QRectF r = view.noteRect(clip, notes[i]);
        // The extra point above and below undoes the inset of noteRect, so the hit areas of
        // neighbouring rows meet without a gap.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() - 1.0 && point.y() < r.bottom() + 1.0)
            return NoteHit{i, r};
    }
    return std::nullopt;
}

NoteZone zone(const QRectF& r, double x) noexcept {
    // Narrow notes get proportional edges: 10 points split into 2 left, 5 body and 3 right.
    if (x > r.right() - std::min(0.3 * r.width(), 7.0)) return NoteZone::rightEdge;
    if (x < r.left() + std::min(0.2 * r.width(), 5.0)) return NoteZone::leftEdge;
    return NoteZone::body;
}

std::set<std::string> marqueeSelection(const View& view, const MidiClip& clip, const NoteItems& notes,
                                       const QRectF& band, const std::set<std::string>& base) {
    std::set<std::string> ids = base;
    for (const MidiNote& note : notes) {
        // Rows first: most notes of a large clip lie above or below the band.
        const double top = view.rowTop(note.pitch) + 1.0;
        if (top >= band.bottom() || top + view.noteHeight - 2.0 <= band.top()) continue;
        if (view.noteRect(clip, note).intersects(band)) ids.insert(note.id);
    }
    return ids;
}

} // namespace quorl::studio::pianoroll
