#pragma once

#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/History.h"

namespace quorl::studio::historymap {

// The map's geometry, in points, y growing downward: one row every 28 points, its centre line
// 14 below its top; lanes 14 apart, from 11 on sharing lane 11's column.
constexpr double rowHeight = 28;
constexpr double lanePitch = 14;
constexpr double minimapWidth = 14;

double nodeX(int lane);
// Where labels start: right of the lanes in use, at most twelve columns.
double textColumn(int laneCount);
double rowCentre(int row);

// The rows to draw for the band minY…maxY, one more on each side; none when there is no row.
struct RowRange {
    int lo = 0, hi = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};
std::optional<RowRange> visibleRows(double minY, double maxY, int rowCount);
// An edge from the parent row down to the row is drawn when it reaches the range.
// Inline: the edge pass asks it of every row on every paint.
inline bool edgeReaches(int row, int parentRow, const RowRange& range) { return row >= range.lo && parentRow <= range.hi; }
// The row under a y, or none outside the rows.
std::optional<int> rowAt(double y, int rowCount);

// The scroll offset that puts `y` at the middle of a viewport `viewport` high over a document
// `document` high, kept within the document.
double centredScroll(double y, double viewport, double document);
// A row's top edge at the middle of the viewport.
double rowScrollTarget(int row, double viewport, double document);
// The place at fraction f of the document at the middle of the viewport.
double jumpScrollTarget(double fraction, double viewport, double document);
// The graph's height: every row, and at least the viewport.
double graphHeight(double viewport, int rowCount);

// The minimap: a bar per drawn row in up to four lane columns, every s-th row when rows are
// denser than two per point, and the band of the visible part.
struct MinimapBars {
    double pitch = 0;   // h: points per row
    int stride = 1;     // s: every s-th row is drawn
    double barHeight = 0;
};
MinimapBars minimapBars(double height, int rowCount);
QRectF minimapBar(const MinimapBars& bars, int row, int lane, int laneCount);
QRectF minimapBand(double lower, double upper, double width, double height);
// The visible part as fractions of the graph, within 0…1 with lower ≤ upper, also while the
// view is scrolled past either end.
struct VisibleFraction {
    double lower = 0, upper = 1;
    friend bool operator==(const VisibleFraction&, const VisibleFraction&) = default;
};
VisibleFraction visibleFraction(double minY, double maxY, double document);
// A pointer's y in the strip as a fraction of it, within 0…1.
double pointerFraction(double y, double height);

// The changes of API clients, remotes and companion plug-ins with their ancestry back to the
// root, in history order; the application's own steps stay only where they lie on one.
std::vector<HistoryEntry> apiOnlyEntries(const std::vector<HistoryEntry>& history);

// Stepping through the matches, wrapping at both ends: the new cursor and the row it names;
// none without matches.
struct MatchStep {
    int cursor = 0;
    int row = 0;
    friend bool operator==(const MatchStep&, const MatchStep&) = default;
};
std::optional<MatchStep> jump(const std::vector<int>& matches, int cursor, int step);

// "2 of 3", the cursor shown within the matches; "No matches".
QString matchCounter(int cursor, int matchCount);
// "4 steps · 2 branches · click a step to inspect it, double-click to go there".
QString summaryLine(int steps, int branches);
// "by Mixer Bot · " when the step has a client, the step's date and time, " · " and its id.
QString detailLine(const HistoryEntry& last);

} // namespace quorl::studio::historymap
