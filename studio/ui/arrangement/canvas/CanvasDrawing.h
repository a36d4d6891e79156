#pragma once

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/Curves.h"
#include "studio/model/values/Grid.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"

namespace quorl::studio {

class ArrangementViewport;
struct RepeatPattern;

// The pure parts of the canvas's painters, apart so they can be checked without painting.
namespace canvasdrawing {

// `base` moved `fraction` of the way towards `towards`, channel by channel.
QColor blended(const QColor& base, double fraction, const QColor& towards);
// `color` with its alpha scaled by `alpha`.
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}
// Halves away from zero, as the canvas rounds positions.
std::int64_t rounded(double value) noexcept;
// Tick and sample conversions that take a negative position as the negative of its magnitude's.
std::int64_t ticksForSamples(const MusicalClock& clock, std::int64_t samples) noexcept;
std::int64_t samplesForTicks(const MusicalClock& clock, std::int64_t ticks) noexcept;
// Samples per tick of the clock's first segment (the opening tempo without segments).
double samplesPerTick(const MusicalClock& clock) noexcept;
// The sample a clip starts at.
inline std::int64_t startOf(const Clip& clip, const MusicalClock& clock) {
    if (const AudioClip* audio = clip.audio()) return audio->start;
    return samplesForTicks(clock, clip.midi()->startTicks);
}

// ---------------------------------------------------------------- waveform
// What a waveform column reads of its clip.
struct WaveformSource {
    const AudioClip& clip;
    const MusicalClock& clock;
    std::optional<WarpMap> warp; // set when the clip has warp markers
    double pixelsPerSample = 0.0;
    static WaveformSource of(const AudioClip& clip, const MusicalClock& clock, double pixelsPerSample);
};
struct WaveLevel {
    double low = 0.0;  // after gain and fades, at least -1
    double high = 0.0; // at most 1
    friend bool operator==(const WaveLevel&, const WaveLevel&) = default;
};
// The level of the column `p` samples into the clip (fractional); none is a gap.
std::optional<WaveLevel> waveformColumn(const WaveformSource& source, WaveformPyramid& pyramid, double p);

// Row height of a clip's note bars for its content height and pitch span.
double miniNoteRowHeight(double height, int span) noexcept;

// ---------------------------------------------------------------- automation
// The share of a segment covered at fraction f for a curve c (-1 ... 1).
double shapedFraction(double f, double curve) noexcept;
// Index of the first point whose centre lies less than 7 points from the press, if any.
std::optional<std::size_t> hitPoint(const std::vector<QPointF>& centres, QPointF press) noexcept;
// The y of a value in an automation row: 6 points inside its top and bottom.
double automationY(const QRectF& row, const AutomationParameter& parameter, double value) noexcept;
// Where a lane's points are drawn in a row at a zoom and origin.
std::vector<QPointF> automationCentres(const std::vector<AutomationPoint>& points, const QRectF& row,
                                       const AutomationParameter& parameter, const MusicalClock& clock,
                                       double originSample, double pixelsPerSample);

// ---------------------------------------------------------------- tempo
// A whole number, else one decimal; always with '.'.
std::string tempoText(double tempo);
std::string tempoFlagText(const TempoChange& change);
// The tick an add item at `sample` uses: the nearest beat of the meter, never below 0.
std::int64_t tempoInsertTick(const MusicalClock& clock, std::int64_t sample) noexcept;

// ---------------------------------------------------------------- snapping
struct SnapGrid {
    const MusicalClock& clock;
    std::optional<std::int64_t> step; // ticks; none with the grid off
    double pixelsPerSample = 0.0;
    static SnapGrid of(const MusicalClock& clock, GridDivision division, double pixelsPerSample);
};
std::int64_t snappedSample(const SnapGrid& grid, std::int64_t sample, bool bypass) noexcept;
// `latched` is read and may be set (the rest of the drag snaps absolutely).
std::int64_t snappedDelta(const SnapGrid& grid, std::int64_t proposed, std::int64_t original, std::int64_t earliest,
                          bool& latched, bool bypass) noexcept;
// `musical`, `origin`, `step` and `filled` of a repeat pattern.
struct RepeatSpan {
    bool musical = false;
    double origin = 0.0;
    double step = 0.0;
    double filled = 0.0;
};
std::optional<std::int64_t> repeatTarget(const SnapGrid& grid, const RepeatSpan& span, std::int64_t sample,
                                         bool bypass) noexcept;

// ---------------------------------------------------------------- tile labels
// Where the name of clip `index` goes among the rectangles of its track (in list order), or
// none when it has no room; `width` is the canvas width. The frame is in canvas coordinates.
std::optional<QRectF> labelFrame(const std::vector<QRectF>& rects, std::size_t index, double width);
// The same for every clip of a track, with the rectangles sorted once.
class LabelIndex {
public:
    explicit LabelIndex(const std::vector<QRectF>& rects); // kept by reference
    std::optional<QRectF> frame(std::size_t index, double width) const;

private:
    const std::vector<QRectF>& rects_;
    std::vector<std::size_t> order_;
    double reach_ = 0.0;
};

// ---------------------------------------------------------------- self-check texts
// Shortest round-trip form with at least one decimal, C locale.
std::string numberText(double value);
std::string rectText(const QRectF& rect);

} // namespace canvasdrawing
} // namespace quorl::studio
