#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/ui/arrangement/ArrangementViewport.h"

namespace quorl::studio {

using VisibleAutomation = std::map<std::string, AutomationParameter>;
using ShownTakeLanes = std::map<std::string, std::vector<int>>;

// The lane stack under the ruler, shared by the canvas and the header column.
struct LaneMetrics {
    static constexpr double rulerHeight = 44.0;
    static constexpr double takeLaneHeight = 44.0;
    static constexpr double automationLaneHeight = 60.0;
    // The range track resizing keeps; stored heights outside it are brought inside.
    static constexpr double minimumTrackHeight = 44.0;
    static constexpr double maximumTrackHeight = 260.0;
    static constexpr double fallbackTrackHeight = 78.0;

    // The default lane height as the lanes use it: a number that is not finite (a damaged
    // document) counts as 78, and the result lies within 44...260.
    static double defaultHeight(const ArrangementViewport& viewport) noexcept;
    // A track's main lane height: its own when set and finite, else the default; in 44...260.
    static double height(const ArrangementViewport& viewport, std::string_view trackID) noexcept;
};

// offsets[i] is the top of track i's lane block (main lane, shown take rows, automation lane)
// measured from the top of the first track; one more entry holds the total height. The header
// column lines its rows up with this, so both follow one stack.
std::vector<double> laneBlockOffsets(const TrackItems& tracks, const ArrangementViewport& viewport,
                                     const VisibleAutomation& visibleAutomation, const ShownTakeLanes& takeLanes);

// The geometry of one canvas event or drawing pass, in canvas coordinates (y down, the ruler
// from 0 to 44, lanes below it). Zoom, scroll and heights are read from the viewport at every
// query, so a layout must not outlive a change of the track list, the shown lanes or the
// heights. What it is built from is held by reference and must outlive the layout.
class ArrangementLayout {
public:
    struct ClipHit {
        enum class Zone { body, leftEdge, rightEdge, repeatHandle };
        Clip clip;
        int trackIndex = 0;
        QRectF rect;
        Zone zone = Zone::body;
        friend bool operator==(const ClipHit&, const ClipHit&) = default;
    };

    struct GridLine {
        enum class Weight { bar, beat, division };
        double x = 0.0;
        Weight weight = Weight::division;
        std::optional<std::int64_t> bar; // 1-based, on numbered bar lines only
        friend bool operator==(const GridLine&, const GridLine&) = default;
    };

    struct TrackRange {
        int lower = 0;
        int upper = 0; // exclusive
        friend bool operator==(const TrackRange&, const TrackRange&) = default;
    };
    struct TakeRow {
        int lane = 0;
        QRectF rect;
        friend bool operator==(const TakeRow&, const TakeRow&) = default;
    };
    struct AutomationHit {
        std::string owner; // a track id, or "@master"
        QRectF rect;
        friend bool operator==(const AutomationHit&, const AutomationHit&) = default;
    };
    struct TakeHit {
        int trackIndex = 0;
        int lane = 0;
        QRectF rect;
        friend bool operator==(const TakeHit&, const TakeHit&) = default;
    };

    // The canvas passes its lane state, the session's viewport, its bounds, the session's shown
    // automation lanes and its shown take lanes; all but the bounds are held by reference.
    ArrangementLayout(const ProjectState& state, const ArrangementViewport& viewport, QRectF bounds);
    ArrangementLayout(const ProjectState& state, const ArrangementViewport& viewport, QRectF bounds,
                      const VisibleAutomation& visibleAutomation, const ShownTakeLanes& takeLanes);
    // Temporaries would be gone before the first query.
    ArrangementLayout(ProjectState&&, const ArrangementViewport&, QRectF) = delete;
    ArrangementLayout(ProjectState&&, const ArrangementViewport&, QRectF, const VisibleAutomation&,
                      const ShownTakeLanes&) = delete;
    ArrangementLayout(const ProjectState&, const ArrangementViewport&, QRectF, VisibleAutomation&&,
                      const ShownTakeLanes&) = delete;
    ArrangementLayout(const ProjectState&, const ArrangementViewport&, QRectF, const VisibleAutomation&,
                      ShownTakeLanes&&) = delete;
    ArrangementLayout(const ProjectState&, const ArrangementViewport&, QRectF, VisibleAutomation&&,
                      ShownTakeLanes&&) = delete;

    const ProjectState& state;
    const ArrangementViewport& viewport;
    QRectF bounds; // only its size is used
    const VisibleAutomation& visibleAutomation;
    const ShownTakeLanes& takeLanes;
    std::vector<double> offsets;
    double tracksHeight = 0.0;
    bool showsMaster = false;

    int trackCount() const noexcept { return static_cast<int>(offsets.size()) - 1; }

    TrackRange visibleTrackRange() const noexcept;
    // Any index: outside the list the lane lies at the first track's top or below the last
    // track, with the default height.
    QRectF laneRect(int trackIndex) const noexcept;
    QRectF clipRect(const Clip& clip, int trackIndex) const noexcept;
    // The clips of one track whose rectangles may reach into the canvas x range from..to (at
    // least all that do), in the track's list order: its audio clips, then its MIDI clips.
    std::vector<Clip> clipsBetween(int trackIndex, double fromX, double toX) const;
    // The next three need an index inside the track list.
    std::vector<TakeRow> takeRows(int trackIndex) const;
    double takesHeight(int trackIndex) const noexcept;
    std::optional<QRectF> automationRect(int trackIndex) const noexcept;
    std::optional<QRectF> automationRect(std::string_view owner) const noexcept;
    std::optional<AutomationHit> automationLane(QPointF point) const;
    std::optional<TakeHit> takeLane(QPointF point) const;
    std::optional<ClipHit> hitClip(QPointF point) const;
    std::optional<int> trackIndex(double y) const noexcept;
    // As trackIndex(at:), extended above the first and below the last track one default height
    // per index (where a drag may create tracks).
    int rawTrackIndex(double y) const noexcept;
    std::vector<GridLine> gridLines() const;

private:
    double top(int trackIndex) const noexcept;
    double trackHeightAt(int trackIndex) const noexcept;
    const std::string* trackIDAt(int trackIndex) const noexcept;
};

} // namespace quorl::studio
