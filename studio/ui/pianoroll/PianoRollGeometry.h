#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

class PianoRollViewport;

// The pure geometry of the piano roll: where the keyboard, ruler, grid and lane lie, where a tick,
// a pitch and a note are drawn, which pitches show and where the grid lines fall. Everything is
// in the canvas's points, y growing downwards; nothing here paints.
namespace pianoroll {

inline constexpr double keyboardWidth = 58.0;
inline constexpr double rulerHeight = 24.0;
inline constexpr double leastGridHeight = 60.0; // the lane never takes the grid below this
inline constexpr double leastLaneHeight = 40.0;

// What the geometry reads: the canvas's size, the requested lane height, the viewport and the
// project's time signature.
struct View {
    double width = 0.0;
    double height = 0.0;
    double laneHeight = 72.0;
    double pixelsPerTick = 0.12;
    double originTick = 0.0;
    double topPitch = 84.0;
    double noteHeight = 14.0;
    int numerator = 4;
    int denominator = 4;

    static View of(const PianoRollViewport& viewport, double width, double height, double laneHeight, int numerator,
                   int denominator);

    double shownLaneHeight() const noexcept;
    QRectF gridRect() const noexcept;
    QRectF velocityRect() const noexcept;

    // x of an absolute tick, and the absolute tick under a canvas x (rounded as the viewport rounds).
    double x(double tick) const noexcept { return keyboardWidth + (tick - originTick) * pixelsPerTick; }
    std::int64_t tick(double x) const noexcept;
    // Top of a pitch's row, and the pitch of the row under a canvas y.
    double rowTop(int pitch) const noexcept { return rulerHeight + (topPitch - pitch) * noteHeight; }
    int pitch(double y) const noexcept;

    // The rectangle of a note of these source ticks and pitch in the clip.
    QRectF noteRect(const MidiClip& clip, std::int64_t start, std::int64_t length, int pitch) const noexcept;
    QRectF noteRect(const MidiClip& clip, const MidiNote& note) const noexcept {
        return noteRect(clip, note.start, note.length, note.pitch);
    }
};

// A note's source start on the timeline.
inline std::int64_t timelineTick(const MidiClip& clip, std::int64_t sourceTick) noexcept {
    return clip.startTicks + sourceTick - clip.offsetTicks;
}
// Whether a source tick lies in the part of the source the clip plays.
inline bool inClipWindow(const MidiClip& clip, std::int64_t sourceTick) noexcept {
    return sourceTick >= clip.offsetTicks && sourceTick < clip.offsetTicks + clip.lengthTicks;
}

struct PitchRange {
    int lo = 0;
    int hi = 0;
    bool contains(int p) const noexcept { return p >= lo && p <= hi; }
    friend bool operator==(const PitchRange&, const PitchRange&) = default;
};
// The pitches with a row on screen, from the top row down to at most pitch 0.
PitchRange visiblePitches(const View& view) noexcept;

// A vertical grid line: weight 2 on a bar, 1 on a beat, 0 finer.
struct GridLine {
    double x = 0.0;
    int weight = 0;
    friend bool operator==(const GridLine&, const GridLine&) = default;
};
// The lines across a rectangle in ascending order; never closer than 10 points.
std::vector<GridLine> gridTicks(const View& view, const QRectF& in);
// Bar and beat lengths of the view's time signature.
std::int64_t beatTicks(const View& view) noexcept;
std::int64_t barTicks(const View& view) noexcept;

// The topmost note under a point (the one drawn last wins) and its note rectangle.
struct NoteHit {
    std::size_t index = 0;
    QRectF rect;
};
std::optional<NoteHit> noteAt(const View& view, const MidiClip& clip, const NoteItems& notes, QPointF point);

// Which part of a hit note a press is in.
enum class NoteZone { body, leftEdge, rightEdge };
NoteZone zone(const QRectF& rect, double x) noexcept;

// The ids of the notes whose rectangle meets the band, added to `base`.
std::set<std::string> marqueeSelection(const View& view, const MidiClip& clip, const NoteItems& notes,
                                       const QRectF& band, const std::set<std::string>& base);

} // namespace pianoroll
} // namespace quorl::studio
