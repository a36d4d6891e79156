/*
 * Does the scale and scroll arithmetic for the arrangement and the piano roll. The zoom, fit,
 * reveal, frame and scroll operations work out limited values from the stored ones and write them
 * back, through the setters wherever a field has a signal. A setter handed the value it already
 * holds stays silent, so a slot that writes the same number back causes no loop. Lane and grid
 * sizes must be stored before a fit, reveal or frame, which compute from them.
 */
#include "studio/model/project/Viewports.h"

#include "studio/model/project/ProjectState.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

ArrangementViewport::ArrangementViewport(QObject* parent) : QObject(parent) {}

void ArrangementViewport::setPixelsPerSample(double value) {
    if (pixelsPerSample_ == value) return;
    pixelsPerSample_ = value;
    emit pixelsPerSampleChanged();
}
void ArrangementViewport::setTrackHeight(double value) {
    if (trackHeight_ == value) return;
    trackHeight_ = value;
    emit trackHeightChanged();
}
// Replaces the whole map: a track left out of the new one falls back to the default height.
void ArrangementViewport::setTrackHeights(std::map<std::string, double, std::less<>> value) {
    if (trackHeights_ == value) return;
    trackHeights_ = std::move(value);
    emit trackHeightsChanged();
}
void ArrangementViewport::setLaneWidth(double value) {
    if (laneWidth_ == value) return;
    laneWidth_ = value;
    emit laneWidthChanged();
}
void ArrangementViewport::setLaneHeight(double value) {
    if (laneHeight_ == value) return;
    laneHeight_ = value;
    emit laneHeightChanged();
}

double ArrangementViewport::height(std::string_view trackID) const {
    // The map's std::less<> comparator lets a string_view be looked up without building a
    // std::string.
    const auto found = trackHeights_.find(trackID);
    return found != trackHeights_.end() ? found->second : trackHeight_;
}

void ArrangementViewport::zoom(double factor, double anchorX) {
    // The old scale is read before the setter overwrites it, since the anchored sample depends on
    // it. With origin 10000, scale 0.01 and anchor 400, sample 50000 is held; doubling the scale
    // to 0.02 gives origin 50000 - 20000 = 30000.
    const double o = originSample, z = pixelsPerSample_;
    const double zoomed = std::min(std::max(factor * z, minimumPixelsPerSample), maximumPixelsPerSample);
    setPixelsPerSample(zoomed);
    originSample = std::max(o + anchorX / z - anchorX / zoomed, 0.0);
}

void ArrangementViewport::zoomToFit(std::int64_t end) {
    const double span = static_cast<double>(std::max<std::int64_t>(end, 384000)) * 1.04;
    setPixelsPerSample(std::min(std::max(laneWidth_ / span, minimumPixelsPerSample), maximumPixelsPerSample));
    originSample = 0.0;
}

void ArrangementViewport::reveal(std::int64_t sample) {
    const double position = static_cast<double>(sample);
    const double x = (position - originSample) * pixelsPerSample_;
    if (x >= 0.0 && x <= 0.92 * laneWidth_) return;
    // With 800 points of lanes at scale 0.01 and origin 0, sample 100000 lies at x 1000, past 736;
    // the origin becomes 93600, which puts it at x 64.
    originSample = std::max(position - 0.08 * laneWidth_ / pixelsPerSample_, 0.0);
}

PianoRollViewport::PianoRollViewport(QObject* parent) : QObject(parent) {}

void PianoRollViewport::setPixelsPerTick(double value) {
    if (pixelsPerTick_ == value) return;
    pixelsPerTick_ = value;
    emit pixelsPerTickChanged();
}
void PianoRollViewport::setOriginTick(double value) {
    if (originTick_ == value) return;
    originTick_ = value;
    emit originTickChanged();
}
void PianoRollViewport::setTopPitch(double value) {
    if (topPitch_ == value) return;
    topPitch_ = value;
    emit topPitchChanged();
}
void PianoRollViewport::setNoteHeight(double value) {
    if (noteHeight_ == value) return;
    noteHeight_ = value;
    emit noteHeightChanged();
}
void PianoRollViewport::setGridWidth(double value) {
    if (gridWidth_ == value) return;
    gridWidth_ = value;
    emit gridWidthChanged();
}
void PianoRollViewport::setGridHeight(double value) {
    if (gridHeight_ == value) return;
    gridHeight_ = value;
    emit gridHeightChanged();
}

// Works out all four values before the first setter emits, so a slot cannot disturb the
// calculation. The width keeps 12 points free on either side of the clip; without notes, rows of
// 14 points are centred on pitch 66.
void PianoRollViewport::frame(const MidiClip& clip, const NoteItems& notes) {
    const double span = static_cast<double>(std::max<std::int64_t>(clip.lengthTicks, 3840));
    const double zoomed = std::clamp((gridWidth_ - 24.0) / span, minimumPixelsPerTick, maximumPixelsPerTick);
    const double origin = std::max(static_cast<double>(clip.startTicks) - 12.0 / zoomed, 0.0);
    double rowHeight = 14.0, centre = 66.0;
    if (!notes.empty()) {
        const auto [low, high] = std::minmax_element(notes.begin(), notes.end(),
                                                     [](const MidiNote& a, const MidiNote& b) { return a.pitch < b.pitch; });
        // The 5 extra rows leave space around the notes. Pitches 60 to 72 in 300 points would give
        // 300 / 17 = 17.6, limited to 16; a range too wide for rows of 8 points stays centred and
        // runs out of view at both ends.
        rowHeight = std::clamp(gridHeight_ / static_cast<double>(high->pitch - low->pitch + 5), 8.0, 16.0);
        centre = static_cast<double>(high->pitch + low->pitch) / 2.0;
    }
    const double rows = gridHeight_ / rowHeight;
    setPixelsPerTick(zoomed);
    setOriginTick(origin);
    setNoteHeight(rowHeight);
    setTopPitch(std::min(rows * 0.5 + centre, 127.0));
}

std::int64_t PianoRollViewport::tick(double x) const {
    return static_cast<std::int64_t>(std::round(originTick_ + x / pixelsPerTick_));
}

// Rounding up keeps a row's whole height on one pitch: with top pitch 84 and rows of 14 points, y
// 0 to just under 14 gives 84, and y 14 gives 83.
int PianoRollViewport::pitch(double y) const { return static_cast<int>(std::ceil(topPitch_ - y / noteHeight_)); }

void PianoRollViewport::zoom(double factor, double anchorX) {
    const double o = originTick_, z = pixelsPerTick_;
    const double zoomed = std::clamp(factor * z, minimumPixelsPerTick, maximumPixelsPerTick);
    setPixelsPerTick(zoomed);
    setOriginTick(std::max(o + anchorX / z - anchorX / zoomed, 0.0));
}

void PianoRollViewport::scrollPitch(double delta) {
    // The lower limit puts the row of pitch 0 on the grid's bottom edge. The limit of 127 is
    // applied last, so it wins when the grid is taller than 128 rows.
    setTopPitch(std::min(std::max(topPitch_ + delta, gridHeight_ / noteHeight_ - 1.0), 127.0));
}

} // namespace quorl::studio
