/*
 * Evaluates automation, pitch bend, controller and warp data at a given position, and shifts notes
 * by fractional semitones. The point lookups share one pattern: the ends are answered first, a
 * search then finds the neighbours on either side of the tick, and curveFraction() shapes the
 * blend with the curve stored on the earlier one. Warp conversion picks its segment by a linear
 * walk and blends in a straight line. Points and markers must already be in ascending order, since
 * nothing here sorts them.
 */
#include "studio/model/project/Curves.h"

#include <algorithm>
#include <cmath>

#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"

namespace quorl::studio {

double curveFraction(double f, double curve) noexcept {
    // At curve 0 the quotient below would be 0/0, and a NaN curve would pass through the clamp
    // into the result, so both take the straight line.
    if (std::isnan(curve) || std::fabs(curve) <= 0.000001) return f;
    // k stays within −6 to 6. With curve 1 the midpoint f = 0.5 gives about 0.047, a slow start;
    // with curve −1 it gives about 0.953. The ends stay at 0 and 1.
    const double k = 6.0 * std::clamp(curve, -1.0, 1.0);
    return std::expm1(k * f) / std::expm1(k);
}

namespace {

std::int64_t roundAway(double v) noexcept { return static_cast<std::int64_t>(std::round(v)); }

// The first point after the first whose tick exceeds `tick`; callers have ruled out the ends.
template <typename Point>
std::size_t nextPoint(const std::vector<Point>& points, std::int64_t tick) noexcept {
    // Starting at the second point keeps the result at 1 or more, so the caller can read the point
    // before it.
    auto it = std::upper_bound(points.begin() + 1, points.end(), tick,
                               [](std::int64_t t, const Point& p) { return t < p.tick; });
    return static_cast<std::size_t>(it - points.begin());
}

} // namespace

std::optional<double> AutomationLane::valueAtTick(std::int64_t tick) const noexcept {
    if (points.empty()) return std::nullopt;
    if (tick <= points.front().tick) return points.front().value;
    if (tick >= points.back().tick) return points.back().value;
    // The tick now lies strictly between the first and last points. Where several inner points
    // share a tick, the last of them starts the segment.
    const std::size_t q = nextPoint(points, tick);
    const AutomationPoint& a = points[q - 1];
    const AutomationPoint& b = points[q];
    const double span = b.tick - a.tick < 1 ? 1.0 : static_cast<double>(b.tick - a.tick);
    return a.value + (b.value - a.value) * curveFraction(static_cast<double>(tick - a.tick) / span, a.curve);
}

double MidiNote::bendAt(std::int64_t tick) const noexcept {
    // Unlike an automation lane, which holds its first value backwards, a note is unbent before
    // its first bend point.
    if (bend.empty() || tick < bend.front().tick) return 0.0;
    if (tick >= bend.back().tick) return bend.back().semitones;
    auto it = std::upper_bound(bend.begin(), bend.end(), tick,
                               [](std::int64_t t, const PitchPoint& p) { return t < p.tick; });
    const PitchPoint& b = *it;
    const PitchPoint& a = *std::prev(it);
    if (a.tick == b.tick) return a.semitones;
    const double f = static_cast<double>(tick - a.tick) / static_cast<double>(b.tick - a.tick);
    return a.semitones + (b.semitones - a.semitones) * curveFraction(f, a.curve);
}

MidiNote::Transposed MidiNote::transposedBy(double semitones) const {
    // A shift that is not a number moves nothing.
    const double s = std::isfinite(semitones) ? std::clamp(semitones, -1000.0, 1000.0) : 0.0;
    // r is the whole part that moves the pitch and s − r the remainder, at most half a semitone
    // either way, that has to go into the bend.
    const double r = std::round(s);
    const auto limitPitch = [](double p) { return static_cast<int>(std::clamp(p, 0.0, 127.0)); };
    if (std::fabs(s - r) < 0.005) return {limitPitch(pitch + r), bend};
    // A bend that changes over time, or starts after the note does, keeps its ticks and curves;
    // every point takes the remainder.
    if (bend.size() > 1 || (bend.size() == 1 && bend.front().tick != 0)) {
        Transposed out{limitPitch(pitch + r), bend};
        for (PitchPoint& p : out.bend) p.semitones = std::clamp(p.semitones + (s - r), -48.0, 48.0);
        return out;
    }
    // A missing bend or a single point at tick 0 is one constant offset, so it is folded into the
    // pitch and split again. Pitch 60 shifted by 0.5 gives x = 60.5, new pitch 61 and a bend of
    // −0.5; had it already been bent by 0.5, x = 61 and no bend is left.
    const double b = bend.empty() ? 0.0 : bend.front().semitones;
    const double x = pitch + s + b;
    const int newPitch = limitPitch(std::round(x));
    const double rest = std::round((x - newPitch) * 100.0) / 100.0;
    Transposed out{newPitch, {}};
    if (std::fabs(rest) >= 0.005) out.bend.push_back({0, rest, 0.0});
    return out;
}

std::optional<int> ControllerLaneShape::valueAt(std::int64_t tick) const noexcept {
    if (points.empty()) return std::nullopt;
    if (tick < points.front().tick) return points.front().value;
    if (tick >= points.back().tick) return points.back().value;
    auto it = std::upper_bound(points.begin(), points.end(), tick,
                               [](std::int64_t t, const ControllerPoint& p) { return t < p.tick; });
    return valueIn(static_cast<std::size_t>(std::prev(it) - points.begin()), tick);
}

std::optional<int> ControllerLaneShape::valueAt(std::int64_t tick, std::size_t& cursor) const noexcept {
    if (points.empty()) return std::nullopt;
    if (tick < points.front().tick) return points.front().value;
    if (tick >= points.back().tick) return points.back().value;
    // A cursor past the end, or one beyond the tick after a step backwards, restarts from the
    // first point, so descending ticks cost time but still give the right value.
    if (cursor >= points.size() || points[cursor].tick > tick) cursor = 0;
    while (cursor + 1 < points.size() && points[cursor + 1].tick <= tick) ++cursor;
    return valueIn(cursor, tick);
}

// Between point `segment` (at or before the tick) and the next one (after it).
int ControllerLaneShape::valueIn(std::size_t segment, std::int64_t tick) const noexcept {
    const ControllerPoint& a = points[segment];
    // Both callers have already answered ticks at or past the last point, so a next point exists.
    const ControllerPoint& b = points[segment + 1];
    if ((number >= 64 && number <= 69) || a.tick == b.tick) return a.value;
    const double f = static_cast<double>(tick - a.tick) / static_cast<double>(b.tick - a.tick);
    // Halves round away from zero: midway from 0 to 127 on a straight line is 63.5, which gives
    // 64.
    return static_cast<int>(roundAway(a.value + (b.value - a.value) * curveFraction(f, a.curve)));
}

const std::vector<MidiController>& MidiController::common() {
    static const std::vector<MidiController> list{{1}, {128}, {11}, {64}, {129}, {7}, {10}, {2}};
    return list;
}

std::string MidiController::title() const {
    switch (number) {
    case 1: return localized("Mod Wheel");
    case 2: return localized("Breath");
    case 7: return localized("Volume");
    case 10: return localized("Pan");
    case 11: return localized("Expression");
    case 64: return localized("Sustain");
    case 65: return localized("Portamento");
    case 66: return localized("Sostenuto");
    case 67: return localized("Soft Pedal");
    case 74: return localized("Brightness");
    case 128: return localized("Pitch Bend");
    case 129: return localized("Aftertouch");
    default: return localized("CC ") + decimalText(number);
    }
}

std::string MidiController::label(int value) const {
    if (number == 128) {
        // Pitch bend is shown relative to its centre, 8192, which itself gets a plus sign: 8292
        // reads +100.
        const std::int64_t offset = static_cast<std::int64_t>(value) - 8192;
        std::string text = offset >= 0 ? "+" : "";
        text += decimalText(offset);
        return text;
    }
    if (number >= 64 && number <= 69) return value < 64 ? localized("Off") : localized("On");
    return decimalText(value);
}

namespace {

// The segment in force: from marker 0 onwards, moving on while `x` reaches the next one's start.
template <typename Key>
std::size_t warpSegment(const std::vector<WarpMarker>& markers, double x, Key key) noexcept {
    // Stopping at the last but one marker keeps markers[i + 1] valid and lets the final segment
    // serve positions beyond the end.
    std::size_t i = 0;
    while (i + 2 < markers.size() && x >= key(markers[i + 1])) ++i;
    return i;
}

} // namespace

double WarpMap::tickAtSourceFrame(double frame) const noexcept {
    if (markers.size() < 2) return 0.0;
    const auto key = [](const WarpMarker& m) { return static_cast<double>(m.sourceFrame); };
    const std::size_t i = warpSegment(markers, frame, key);
    const WarpMarker& a = markers[i];
    const WarpMarker& b = markers[i + 1];
    // Two markers on one frame would divide by zero, so the earlier marker's tick is used.
    if (b.sourceFrame == a.sourceFrame) return a.tick;
    // Positions outside the markers extrapolate: with frame 0 at tick 0 and frame 1000 at tick
    // 480, frame 1500 gives tick 720.
    return a.tick + (frame - key(a)) * (b.tick - a.tick) / (key(b) - key(a));
}

double WarpMap::sourceFrameAtTick(double tick) const noexcept {
    if (markers.size() < 2) return 0.0;
    const std::size_t i = warpSegment(markers, tick, [](const WarpMarker& m) { return m.tick; });
    const WarpMarker& a = markers[i];
    const WarpMarker& b = markers[i + 1];
    if (b.tick == a.tick) return static_cast<double>(a.sourceFrame);
    return static_cast<double>(a.sourceFrame) +
           (tick - a.tick) * static_cast<double>(b.sourceFrame - a.sourceFrame) / (b.tick - a.tick);
}

} // namespace quorl::studio
