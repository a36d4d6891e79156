#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/ValueChunks.h"

namespace quorl::studio {

struct MidiClip;
struct MidiNote;

// Where the user is looking in the arrangement: points per sample frame, the sample at the
// canvas's left edge, the vertical scroll and the lane heights. The tracked fields notify
// through their own signal, only when the value really changes; `originSample` and `scrollY`
// are plain fields without a signal, so scrolling re-runs no observer: whoever scrolls tells
// the canvas itself. Setters clamp nothing; the operations below keep their own limits.
// Main thread only.
class ArrangementViewport final : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultPixelsPerSample = 1.0 / 900.0;
    static constexpr double minimumPixelsPerSample = 1.0 / 60000.0;
    static constexpr double maximumPixelsPerSample = 0.025;

    explicit ArrangementViewport(QObject* parent = nullptr);

    double originSample = 0.0; // the sample at x 0 of the canvas
    double scrollY = 0.0;      // how far the first lane is scrolled up, in points

    double pixelsPerSample() const { return pixelsPerSample_; }
    double trackHeight() const { return trackHeight_; }
    const std::map<std::string, double, std::less<>>& trackHeights() const { return trackHeights_; }
    double laneWidth() const { return laneWidth_; }
    double laneHeight() const { return laneHeight_; }
    void setPixelsPerSample(double value);
    void setTrackHeight(double value);
    void setTrackHeights(std::map<std::string, double, std::less<>> value);
    void setLaneWidth(double value);
    void setLaneHeight(double value);

    // The track's own height when it has one, else the default; as stored, unchecked (the
    // lane stack checks the numbers, see ArrangementLayout.h).
    double height(std::string_view trackID) const;

    // Zooms about a canvas x: the sample under it stays there unless the view would start
    // before sample 0.
    void zoom(double factor, double anchorX);
    // Fits 0 ... end (at least eight seconds, plus 4 % room) into the lane width, from 0.
    void zoomToFit(std::int64_t end);
    // Scrolls so the position lies in the left 92 % of the lanes, placing it 8 % in.
    void reveal(std::int64_t sample);

signals:
    void pixelsPerSampleChanged();
    void trackHeightChanged();
    void trackHeightsChanged();
    void laneWidthChanged();
    void laneHeightChanged();

private:
    double pixelsPerSample_ = defaultPixelsPerSample;
    double trackHeight_ = 78.0;
    std::map<std::string, double, std::less<>> trackHeights_;
    double laneWidth_ = 800.0;
    double laneHeight_ = 400.0;
};

// Where the user is looking in the piano roll: points per tick, the tick at the grid's left
// edge, the pitch of the top row and the row height. Every field notifies through its own
// signal on a real change. Main thread only.
class PianoRollViewport final : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumPixelsPerTick = 0.004;
    static constexpr double maximumPixelsPerTick = 2.0;

    explicit PianoRollViewport(QObject* parent = nullptr);

    double pixelsPerTick() const { return pixelsPerTick_; }
    double originTick() const { return originTick_; }
    double topPitch() const { return topPitch_; }
    double noteHeight() const { return noteHeight_; }
    double gridWidth() const { return gridWidth_; }
    double gridHeight() const { return gridHeight_; }
    void setPixelsPerTick(double value);
    void setOriginTick(double value);
    void setTopPitch(double value);
    void setNoteHeight(double value);
    void setGridWidth(double value);
    void setGridHeight(double value);

    // Zooms and scrolls so the clip (at least one 4/4 bar) and its notes fill the grid.
    void frame(const MidiClip& clip, const foundation::ValueChunks<MidiNote>& notes);
    // The tick under a grid x, rounded to the nearest whole tick (halves away from zero).
    std::int64_t tick(double x) const;
    // The pitch of the row under a grid y, counted from the grid's top.
    int pitch(double y) const;
    void zoom(double factor, double anchorX);
    // Positive deltas scroll towards higher pitches; pitch 127 never leaves the top row and
    // pitch 0 never rises above the bottom one.
    void scrollPitch(double delta);

signals:
    void pixelsPerTickChanged();
    void originTickChanged();
    void topPitchChanged();
    void noteHeightChanged();
    void gridWidthChanged();
    void gridHeightChanged();

private:
    double pixelsPerTick_ = 0.12;
    double originTick_ = 0.0;
    double topPitch_ = 84.0;
    double noteHeight_ = 14.0;
    double gridWidth_ = 800.0;
    double gridHeight_ = 300.0;
};

} // namespace quorl::studio
