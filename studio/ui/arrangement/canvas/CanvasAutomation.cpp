// Automation rows: curves, points, the hint of an empty lane, and the press that starts a
// point gesture.
#include "studio/ui/arrangement/ArrangementCanvas.h"
#include "studio/ui/arrangement/canvas/CanvasDrawing.h"
#include "studio/ui/arrangement/CurveHint.h"

#include "studio/model/session/Session.h"
#include "studio/ui/theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace canvasdrawing {

// Maps 0 to 0 and 1 to 1 for any curve and bends what lies between: a positive curve holds the
// change back, a negative one brings it forward. With f = 0.5, a curve of 0.5 gives (e^1.5 - 1) /
// (e^3 - 1), about 0.18, and a curve of -0.5 gives about 0.82. A curve beyond ±1 counts as ±1.
double shapedFraction(double f, double curve) noexcept {
    const double c = std::clamp(curve, -1.0, 1.0);
    // At a curve of zero the formula below would be 0 / 0; its limit there is the straight line,
    // so f itself is returned.
    if (std::abs(c) <= 1e-6) return f;
    return (std::exp(6.0 * c * f) - 1.0) / (std::exp(6.0 * c) - 1.0);
}

// Returns the first centre less than 7 points from the press, not the nearest, so where circles
// overlap the earlier point wins. The reach is wider than the drawn circle, whose radius is 4.
std::optional<std::size_t> hitPoint(const std::vector<QPointF>& centres, QPointF press) noexcept {
    for (std::size_t g = 0; g < centres.size(); ++g)
        if (std::hypot(centres[g].x() - press.x(), centres[g].y() - press.y()) < 7.0) return g;
    return std::nullopt;
}

// Keeps 6 points free at the top and bottom of the row, so a point at either extreme is not cut
// off. In a row from y 100 to 160, position 0 lies at 154, position 0.5 at 130 and position 1 at
// 106. beginAutomationGesture inverts this formula for a press, so the two must change together.
double automationY(const QRectF& row, const AutomationParameter& parameter, double value) noexcept {
    return row.bottom() - 6.0 - parameter.position(value) * (row.height() - 12.0);
}

// Gives one centre per point in the same order, so an index from hitPoint is also an index into
// `points`. The x values are relative to the viewport: a point at originSample lies at 0, an
// earlier one at a negative x.
std::vector<QPointF> automationCentres(const std::vector<AutomationPoint>& points, const QRectF& row,
                                       const AutomationParameter& parameter, const MusicalClock& clock,
                                       double originSample, double pixelsPerSample) {
    std::vector<QPointF> centres;
    centres.reserve(points.size());
    for (const AutomationPoint& p : points)
        centres.emplace_back((static_cast<double>(samplesForTicks(clock, p.tick)) - originSample) * pixelsPerSample,
                             automationY(row, parameter, p.value));
    return centres;
}

} // namespace canvasdrawing

using namespace canvasdrawing;

// Visits only the tracks in the visible range. Drawing relies on the rows pairing each owner with
// the one parameter it shows.
std::vector<ArrangementCanvas::AutomationRow> ArrangementCanvas::automationRows(const ArrangementLayout& layout) const {
    std::vector<AutomationRow> rows;
    const auto& visible = session.visibleAutomation();
    const auto& tracks = layout.state.tracks.notes();
    const auto range = layout.visibleTrackRange();
    for (int i = range.lower; i < range.upper; ++i) {
        const std::string& id = tracks[static_cast<std::size_t>(i)].id;
        const auto rect = layout.automationRect(i);
        const auto parameter = visible.find(id);
        // A track yields a row only when the layout gives it a rectangle and the session has a
        // parameter visible for it.
        if (rect && parameter != visible.end()) rows.push_back({id, *rect, parameter->second});
    }
    if (layout.showsMaster) {
        const auto parameter = visible.find(std::string(masterID));
        if (parameter != visible.end())
            rows.push_back({std::string(masterID),
                            QRectF(0.0, layout.tracksHeight + rulerHeight - layout.viewport.scrollY,
                                   layout.bounds.width(), LaneMetrics::automationLaneHeight),
                            parameter->second});
    }
    return rows;
}

std::string ArrangementCanvas::automationHint(const std::string& owner, const AutomationParameter& parameter) const {
    return session.automation().automationTitle(parameter) + " " + parameter.label(currentValue(owner, parameter)) +
           " · click to add points";
}

void ArrangementCanvas::drawAutomation(QPainter& painter, const ArrangementLayout& layout, const QRectF& dirty) {
    const ThemeColors& colors = ThemeColors::current();
    // The master lane's background is painted before the early return below, so it appears even
    // when no row has a parameter to show.
    if (layout.showsMaster) {
        const QRectF master(0.0, layout.tracksHeight + rulerHeight - layout.viewport.scrollY, layout.bounds.width(),
                            LaneMetrics::automationLaneHeight);
        if (master.intersects(dirty)) {
            painter.fillRect(master, colors.well);
            painter.fillRect(QRectF(master.left(), master.bottom() - 1.0, master.width(), 1.0), colors.hairline);
        }
    }
    const std::vector<AutomationRow> rows = automationRows(layout);
    if (rows.empty()) return;
    const ArrangementViewport& viewport = paintViewport();
    const MusicalClock& clock = layout.state.clock;
    const auto xOfTick = [&](std::int64_t tick) {
        return (static_cast<double>(samplesForTicks(clock, tick)) - viewport.originSample) * viewport.pixelsPerSample();
    };
    const double visibleWidth = paintBounds().width();
    for (const AutomationRow& row : rows) {
        if (!row.rect.intersects(dirty)) continue;
        QColor color = colors.silver;
        if (row.owner != masterID) {
            const RGBColor c = session.trackColor(row.owner);
            color = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                     static_cast<float>(c.blue), static_cast<float>(c.alpha));
        }
        std::vector<AutomationPoint> points;
        // While a gesture has a preview for this very owner and parameter, its points stand in for
        // the stored lane; other rows keep drawing what the session state holds.
        if (automationPreview && automationPreview->trackID == row.owner && automationPreview->parameter == row.parameter)
            points = automationPreview->points;
        else if (const AutomationLane* lane = layout.state.automationLane(row.owner, row.parameter))
            points = lane->points;
        const auto y = [&](double value) { return automationY(row.rect, row.parameter, value); };

        // A lane without points still has a value, so a dashed line marks the current one across
        // the whole row.
        if (points.empty()) {
            const double at = y(currentValue(row.owner, row.parameter));
            QPen dashed(withAlpha(color, 0.5), 1.0);
            dashed.setDashPattern({4.0, 4.0});
            painter.setPen(dashed);
            painter.drawLine(QPointF(row.rect.left(), at), QPointF(row.rect.right(), at));
            if (!tileViewport) {
                painter.setFont(hintFont());
                painter.setPen(colors.dim);
                painter.drawText(QRectF(10.0, row.rect.top() + 5.0, std::max(row.rect.width() - 20.0, 0.0), 14.0),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 QString::fromStdString(automationHint(row.owner, row.parameter)));
            }
            continue;
        }

        QPainterPath curve;
        // The first point's value holds from the row's left edge up to that point.
        curve.moveTo(row.rect.left(), y(points.front().value));
        for (std::size_t k = 0; k < points.size(); ++k) {
            const AutomationPoint& point = points[k];
            // A bend is stored on the point that starts the segment, hence the look back at the
            // previous point. The loop adds 23 inner steps, and the lineTo after it supplies the
            // 24th at the point itself. A straight segment needs only that last line.
            if (k > 0 && points[k - 1].curve != 0.0) {
                const AutomationPoint& previous = points[k - 1];
                for (int j = 1; j <= 23; ++j) {
                    const double f = j / 24.0;
                    const auto tick = previous.tick + static_cast<std::int64_t>(
                                                          f * static_cast<double>(point.tick - previous.tick));
                    curve.lineTo(xOfTick(tick),
                                 y(previous.value + (point.value - previous.value) * shapedFraction(f, previous.curve)));
                }
            }
            curve.lineTo(xOfTick(point.tick), y(point.value));
        }
        curve.lineTo(row.rect.right(), y(points.back().value));
        // The fill is closed along the row's bottom on a copy, so the stroke drawn from `curve`
        // follows the values alone and does not outline the row.
        QPainterPath fill = curve;
        fill.lineTo(row.rect.right(), row.rect.bottom());
        fill.lineTo(row.rect.left(), row.rect.bottom());
        fill.closeSubpath();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(fill, withAlpha(color, 0.12));
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(curve);

        // A latched curve takes precedence over the hovered one.
        const std::optional<CurveRef>& highlight = curveLatch ? curveLatch : hoverCurve;
        // The index names the segment's first point, so a following point must exist too. The
        // negative check comes before the cast, which would turn -1 into a huge index.
        if (highlight && highlight->owner == row.owner && highlight->parameter == row.parameter &&
            highlight->index >= 0 && static_cast<std::size_t>(highlight->index) + 1 < points.size()) {
            const AutomationPoint& a = points[static_cast<std::size_t>(highlight->index)];
            const AutomationPoint& b = points[static_cast<std::size_t>(highlight->index) + 1];
            QPainterPath segment;
            for (int j = 0; j <= 24; ++j) {
                const double f = j / 24.0;
                const auto tick = a.tick + static_cast<std::int64_t>(f * static_cast<double>(b.tick - a.tick));
                const QPointF at(xOfTick(tick), y(a.value + (b.value - a.value) * shapedFraction(f, a.curve)));
                if (j == 0)
                    segment.moveTo(at);
                else
                    segment.lineTo(at);
            }
            // Halfway in ticks matches the fraction 0.5, so this point lies on the bent segment
            // and not on the straight line between its ends.
            const QPointF middle(xOfTick((a.tick + b.tick) / 2),
                                 y(a.value + (b.value - a.value) * shapedFraction(0.5, a.curve)));
            CurveHint::draw(painter, segment, middle, curveLatch.has_value(), row.rect);
        }

        painter.setPen(QPen(color, 1.5));
        painter.setBrush(colors.graphite);
        for (const AutomationPoint& point : points) {
            const double x = xOfTick(point.tick);
            // The margin of 6 exceeds the circle's radius of 4 plus half the pen's width, so a
            // point just outside the edge still shows the part that reaches in.
            if (x > -6.0 && x < visibleWidth + 6.0) painter.drawEllipse(QPointF(x, y(point.value)), 4.0, 4.0);
        }
        painter.restore();
    }
}

// A press on an existing point picks it up, a double click on one deletes it, and a press
// elsewhere adds a point. Picking up and adding change only the preview here, not the session's
// lane.
void ArrangementCanvas::beginAutomationGesture(QPointF point, const std::string& owner, const QRectF& rect,
                                               int clickCount, bool controlHeld) {
    // A bend that still waits is written first: the press starts from the lane as bent.
    commitPendingBend();
    const auto& visible = session.visibleAutomation();
    const auto found = visible.find(owner);
    if (found == visible.end()) return;
    const AutomationParameter parameter = found->second;
    std::vector<AutomationPoint> points;
    if (const AutomationLane* lane = laneState.automationLane(owner, parameter)) points = lane->points;
    const ArrangementViewport& viewport = session.arrangementViewport();
    const MusicalClock& clock = laneState.clock;
    const std::vector<QPointF> centres =
        automationCentres(points, rect, parameter, clock, viewport.originSample, viewport.pixelsPerSample());
    int index = 0;
    if (const auto hit = hitPoint(centres, point)) {
        // Deletion is written to the session at once and returns before any preview or gesture is
        // set up.
        if (clickCount == 2) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(*hit));
            const std::string id = owner; // outlives the refresh the commit makes
            session.automation().setAutomation(id, parameter, points, "Delete Automation Point");
            return;
        }
        index = static_cast<int>(*hit);
    } else {
        const std::int64_t sample = rounded(viewport.originSample + point.x() / viewport.pixelsPerSample());
        std::int64_t tick = ticksForSamples(clock, sample);
        // Holding Control keeps the exact tick under the press; otherwise it goes to the grid step
        // for the current zoom.
        if (!controlHeld) tick = Snap::ticks(tick, SnapGrid::of(clock, session.grid(), viewport.pixelsPerSample()).step);
        // The inverse of automationY: in a row from y 100 to 160, a press at 130 gives (160 - 6 -
        // 130) / 48 = 0.5.
        const double value = parameter.valueAtPosition((rect.bottom() - 6.0 - point.y()) / (rect.height() - 12.0));
        // A point already at this tick gives way to the new one, so the search by tick below can
        // find only the new point.
        std::erase_if(points, [tick](const AutomationPoint& p) { return p.tick == tick; });
        points.push_back({tick, value, 0.0});
        std::stable_sort(points.begin(), points.end(),
                         [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
        // Sorting may have moved the new point from the end, so its index is looked up afterwards.
        for (std::size_t k = 0; k < points.size(); ++k)
            if (points[k].tick == tick) index = static_cast<int>(k);
    }
    // The gesture's index refers to the points stored in this preview, so both have to be set from
    // the same sorted list.
    automationPreview = AutomationPreview{owner, points, parameter};
    gesture = Gestures::Automation{owner, parameter, index};
    setNeedsDisplay();
}

} // namespace quorl::studio
