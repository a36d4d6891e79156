#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "studio/model/project/Curves.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"

// The audio clip editor's canvas as plain numbers: its zoom, the mapping between points,
// timeline samples, ticks and source frames, the grid, the spectrum's size and colours, hit
// tests and the limits of its drags. No widgets: the canvas paints what these give.
namespace quorl::studio::clipcanvas {

inline constexpr double rulerHeight = 22.0;
inline constexpr double playheadTop = 16.0;
inline constexpr double fitMinimumSpan = 4800.0;
inline constexpr double fitMinimumWidth = 40.0;
inline constexpr double gridMinimumSpacing = 8.0;
inline constexpr double snapMinimumSpacing = 14.0;
inline constexpr double markerReach = 5.0;
inline constexpr double markerTickRoom = 10.0;
inline constexpr std::int64_t markerFrameRoom = 48;
inline constexpr double onsetSnapReach = 8.0;
inline constexpr double rateLabelGap = 46.0;
inline constexpr double barLabelGap = 34.0;
inline constexpr double fadeHandleReach = 8.0; // the handle's half width (5) grown by 3
inline constexpr double minimumZoom = 0.00001;
inline constexpr double maximumZoom = 1.0;
inline constexpr double wheelNotchPoints = 8.0;

// Points per timeline sample and the timeline sample at x = 0.
struct Zoom {
    double pixelsPerSample = 0.01;
    double originSample = 0.0;

    double x(double sample) const noexcept { return (sample - originSample) * pixelsPerSample; }
    double sample(double x) const noexcept { return originSample + x / pixelsPerSample; }
    friend bool operator==(const Zoom&, const Zoom&) = default;
};

// The zoom that shows the clip (at least 4800 samples of it) in 1.1 times its span with a
// twentieth of the span before its start; none for a view 40 points wide or less.
std::optional<Zoom> fit(std::int64_t start, std::int64_t length, double width) noexcept;

// A new zoom of `factor` times the old, held to 0.00001 ... 1 points per sample, keeping the
// sample under x where it is. A factor of NaN or below 0 changes nothing.
Zoom zoomedAbout(const Zoom& zoom, double x, double factor) noexcept;

// Points per tick at this zoom, through the clock's first segment.
double pixelsPerTick(const MusicalClock& clock, double pixelsPerSample) noexcept;
std::int64_t beatTicks(const MusicalClock& clock) noexcept;
std::int64_t barTicks(const MusicalClock& clock) noexcept;

// The step the canvas draws its grid with: 240 ticks, else a beat, else a bar, the first at
// least 8 points wide.
std::int64_t gridStep(const MusicalClock& clock, double pixelsPerSample) noexcept;

struct GridLine {
    std::int64_t tick = 0;
    double x = 0.0;       // rounded
    double opacity = 0.0; // 0.13 on bars, 0.06 on beats, else 0.025
};
std::vector<GridLine> gridLines(const MusicalClock& clock, const Zoom& zoom, double width);

struct BarLabel {
    std::int64_t number = 1; // counted from 1
    double x = 0.0;          // unrounded
};
// The bars that get a number and a tick: each more than 34 points after the previous one.
std::vector<BarLabel> barLabels(const MusicalClock& clock, const Zoom& zoom, double width);

// Onset ticks show only while 2400 samples span more than 2 points.
bool onsetTicksShown(double pixelsPerSample) noexcept;

// The spectrum's columns (the next power of two at least 1.5 times the clip's width in points,
// 256 ... 4096) and rows (half the lane height, 32 ... 256).
std::int64_t spectrumColumns(double pixelsPerSample, std::int64_t length) noexcept;
std::int64_t spectrumRows(double laneHeight) noexcept;
// Where a level in decibels sits on the colour ramp, 0 ... 1.
double spectrumRamp(double decibels) noexcept;

using RGB = std::array<double, 3>; // sRGB components, 0 ... 1
// The ramp from the lane colour through the track colour to silver, at t.
RGB spectrumColour(double t, const RGB& lane, const RGB& track, const RGB& silver) noexcept;
// Fills `pixels` (columns × rows × 4 bytes, rows top down) from the values (all rows of a column
// together, row 0 the highest band); the fourth byte of each pixel is 255.
void fillSpectrum(std::span<const float> values, std::int64_t columns, std::int64_t rows, const RGB& lane,
                  const RGB& track, const RGB& silver, std::span<std::uint8_t> pixels) noexcept;
// The y of a frequency guide: 20 kHz at the lane's top, 30 Hz at its bottom, logarithmic.
double frequencyY(double hz, double laneTop, double laneHeight) noexcept;
std::string frequencyLabel(double hz);

// Whether a marker whose rounded x is this is drawn: 6 points of slack beyond either edge.
bool markerDrawn(double roundedX, double width) noexcept;
// The rate label between two markers: "×1.00" is the recorded speed.
std::string rateText(double sourceFrames, double timelineSamples);

// The marker nearest to x (the earlier on a tie) when within 5 points.
std::optional<std::size_t> markerNear(std::span<const double> markerXs, double x) noexcept;

// The tick a dragged marker takes: t kept 10 ticks after the previous marker and 10 before the
// next. With less than 20 ticks between the neighbours there is no room, and the marker keeps
// its tick (a clamp there would pass its bounds and unsort the list).
double draggedMarkerTick(std::span<const WarpMarker> markers, std::size_t index, double t) noexcept;

struct Fades {
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    friend bool operator==(const Fades&, const Fades&) = default;
};
// The fades after a handle is dragged to u samples after the clip's start: neither fade below 0
// nor past where the other begins.
Fades draggedFade(bool isIn, std::int64_t u, std::int64_t length, Fades current) noexcept;

// The selection between the anchor and the pointer's sample, held to the clip; none when empty.
std::optional<FrameRange> selection(std::int64_t anchor, std::int64_t moved, std::int64_t start,
                                    std::int64_t length) noexcept;

// The gain the waveform shows at p samples into the clip: the clip gain shaped by raised-cosine
// fades.
double shownGain(double gainDB, std::int64_t p, std::int64_t length, Fades fades) noexcept;
// y of point k of 32 along a fade curve (0 at the bottom), for the fade-in or the fade-out.
double fadeCurve(bool isIn, int k) noexcept;

// How the canvas maps the clip's source frames to timeline samples: through the warp map when
// the markers make one, else shifted by start and offset (mirrored for a reversed clip when
// reading the sample under a point).
struct ClipMapping {
    std::int64_t start = 0;
    std::int64_t sourceOffset = 0;
    std::int64_t length = 0;
    bool reversed = false;
    MusicalClock clock;
    double anchorTick = 0.0;
    std::optional<WarpMap> map;

    // `markers` replaces the clip's own list (a drag's preview); fewer than 2 make no map.
    static ClipMapping of(const AudioClip& clip, const MusicalClock& clock, const std::vector<WarpMarker>& markers);

    double timelineSample(double sourceFrame) const noexcept;
    double sourceFrame(double timelineSample) const noexcept;
    // Where an onset is drawn: the plain mapping, but mirrored like the waveform for a reversed
    // clip without a map, so the hit sits under the audio it belongs to.
    double onsetSample(double sourceFrame) const noexcept;
    // The x of marker i.
    double markerSample(const WarpMarker& marker) const noexcept;
};

// A 64-bit name of a source's content: its overview peaks, frame count and channel count.
// Ids restart in every project; this does not. None while the overview is empty.
std::optional<std::uint64_t> contentFingerprint(std::span<const WavePeak> overview, std::int64_t frameCount,
                                                int channels) noexcept;

// Onset frames by content fingerprint, shared by every canvas for the life of the process.
// Empty answers are not kept (the engine's failure reads as one), so they are asked again.
// [any-thread] Guarded by its own mutex; never touched by audio code.
class OnsetCache {
public:
    static OnsetCache& shared();
    std::optional<std::vector<std::int64_t>> find(std::uint64_t fingerprint) const;
    void store(std::uint64_t fingerprint, std::vector<std::int64_t> onsets);
    void clear();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::vector<std::int64_t>> entries_;
};

} // namespace quorl::studio::clipcanvas
