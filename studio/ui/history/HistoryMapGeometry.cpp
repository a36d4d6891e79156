/*
 * Turns scroll positions, row numbers and lanes into the coordinates the history map draws, and
 * turns a pointer's y back into a row or a fraction. The scroll targets share one clamping
 * function, and the minimap works from a pitch computed once and passed to each bar. The rest
 * narrows a history to the ancestry of its labelled entries, steps through search matches and
 * words the footer and counter. The functions keep no state between calls, so they can be called
 * in any order.
 */
#include "studio/ui/history/HistoryMapGeometry.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "studio/model/text/Localized.h"

namespace quorl::studio::historymap {

// Lane 0 sits at 12 and lane 11 at 166, where higher lanes stay. With twelve lanes textColumn
// gives 182, so labels start 16 points right of the last node.
double nodeX(int lane) { return lanePitch * std::min(lane, 11) + 12; }
double textColumn(int laneCount) { return lanePitch * std::min(laneCount, 12) + 14; }
double rowCentre(int row) { return rowHeight * row + rowHeight / 2; }

// A band of 30…90 covers rows 1 to 3, so with ten rows it gives 0 to 4. A band of 400…500 over the
// same ten rows gives lo 13 and hi 9, which the check below turns into none.
std::optional<RowRange> visibleRows(double minY, double maxY, int rowCount) {
    if (rowCount <= 0) return std::nullopt;
    const int first = int(std::floor(minY / rowHeight));
    const int last = int(std::floor(maxY / rowHeight));
    const RowRange range{std::max(first - 1, 0), std::min(last + 1, rowCount - 1)};
    if (range.hi < range.lo) return std::nullopt;
    return range;
}


std::optional<int> rowAt(double y, int rowCount) {
    if (!std::isfinite(y)) return std::nullopt;
    // The bounds are tested while the row is still a double, since converting an out-of-range
    // value to int is undefined.
    const double row = std::floor(y / rowHeight);
    if (row < 0 || row >= rowCount) return std::nullopt;
    return int(row);
}

// With a viewport of 200 over a document of 1000, y 280 gives 180 and y 950 gives 800 instead of
// 850. A document shorter than its viewport has an upper limit of 0, so it stays at the top.
double centredScroll(double y, double viewport, double document) {
    return std::min(std::max(y - viewport / 2, 0.0), std::max(document - viewport, 0.0));
}

double rowScrollTarget(int row, double viewport, double document) {
    return centredScroll(rowHeight * row, viewport, document);
}

double jumpScrollTarget(double fraction, double viewport, double document) {
    return centredScroll(fraction * document, viewport, document);
}

double graphHeight(double viewport, int rowCount) { return std::max(viewport, rowHeight * rowCount); }

MinimapBars minimapBars(double height, int rowCount) {
    MinimapBars bars;
    // 1200 rows in 300 points give a pitch of 0.25 and a stride of 4, with bars one point high.
    // The check for a pitch above 0 keeps a strip without height from dividing by zero.
    bars.pitch = height / std::max(rowCount, 1);
    bars.barHeight = std::max(bars.pitch, 1.0);
    // Denser than two rows a point: a fixed stride keeps the bars within about twice the
    // strip's height, whatever the history's length.
    if (bars.pitch < 0.5 && bars.pitch > 0) bars.stride = int(std::floor(1 / bars.pitch));
    return bars;
}

QRectF minimapBar(const MinimapBars& bars, int row, int lane, int laneCount) {
    const int columns = std::min(std::max(laneCount, 1), 4);
    // Lanes past the last column share it: lane 7 of 9 lands in column 3, at x 11, and its bar
    // ends at 13 within the strip's 14 points.
    const int column = std::min(columns - 1, lane);
    return {3.0 * column + 2, bars.pitch * row, 2, bars.barHeight};
}

QRectF minimapBand(double lower, double upper, double width, double height) {
    return {0, height * lower, width, std::max(height * (upper - lower), 6.0)};
}

VisibleFraction visibleFraction(double minY, double maxY, double document) {
    const double d = std::max(document, 1.0);
    const double lower = std::clamp(minY / d, 0.0, 1.0);
    const double upper = std::clamp(std::min(maxY, d) / d, 0.0, 1.0);
    // The defaults, 0 to 1, mark the whole graph as visible.
    if (!std::isfinite(lower) || !std::isfinite(upper)) return {};
    return {std::min(lower, upper), std::max(lower, upper)};
}

double pointerFraction(double y, double height) {
    const double fraction = height >= 1 ? y / height : y;
    if (!std::isfinite(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::vector<HistoryEntry> apiOnlyEntries(const std::vector<HistoryEntry>& history) {
    // The views in both tables point into the strings of `history`, which must stay unchanged
    // during the call. Where an id occurs twice, the first entry supplies the parent.
    std::unordered_map<std::string_view, const HistoryEntry*> table;
    table.reserve(history.size());
    for (const auto& entry : history) table.try_emplace(entry.id, &entry);
    std::unordered_set<std::string_view> kept;
    for (const auto& entry : history) {
        if (!entry.originLabel()) continue;
        // Each id is kept once, so every walk stops at the first kept step: the whole pass is
        // linear, and a cyclic ledger cannot loop.
        std::string_view id = entry.id;
        // In a chain a, b, c, d where only c has a label, c, b and a are kept and d is dropped. A
        // parent that is not in the history ends the walk without being kept.
        while (!id.empty() && !kept.contains(id)) {
            const auto found = table.find(id);
            if (found == table.end()) break;
            kept.insert(id);
            id = found->second->parentID;
        }
    }
    std::vector<HistoryEntry> narrowed;
    for (const auto& entry : history)
        if (kept.contains(entry.id)) narrowed.push_back(entry);
    return narrowed;
}

std::optional<MatchStep> jump(const std::vector<int>& matches, int cursor, int step) {
    if (matches.empty()) return std::nullopt;
    const auto count = static_cast<long long>(matches.size());
    // The remainder takes the sign of the dividend, so the count is added before the second one:
    // cursor 0 and step -1 of three matches give -1, then 2. A cursor left over from a longer list
    // is brought into range too. The sum is a long long so that it cannot overflow an int.
    const long long next = ((static_cast<long long>(cursor) + step) % count + count) % count;
    return MatchStep{int(next), matches[std::size_t(next)]};
}

QString matchCounter(int cursor, int matchCount) {
    if (matchCount <= 0) return QString::fromStdString(localized("No matches"));
    // The cursor may come from an earlier, longer list, so cursor 7 with three matches reads as 3
    // of 3.
    const int shown = std::clamp(cursor, 0, matchCount - 1) + 1;
    return QString::fromStdString(localized("%1 of %2")).arg(shown).arg(matchCount);
}

QString summaryLine(int steps, int branches) {
    return QString::fromStdString(localized("%1 steps · %2 branch%3 · click a step to inspect it, double-click to go there"))
        .arg(steps)
        .arg(branches)
        .arg(branches == 1 ? QString() : QStringLiteral("es"));
}

namespace {

// The locale's time with seconds, without a time zone: the "standard" time of a detail line.
QString standardTime(const QLocale& locale, const QTime& time) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The pattern letter t stands for the time zone; trimming then drops the space it leaves
    // behind.
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed());
}

} // namespace

QString detailLine(const HistoryEntry& last) {
    const QLocale locale = QLocale::system();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(last.date.time_since_epoch().count());
    QString text;
    if (const auto who = last.originLabel())
        text += QString::fromStdString(localized("by ")) + QString::fromStdString(*who) + QStringLiteral(" · ");
    text += locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(", ") + standardTime(locale, when.time());
    text += QStringLiteral(" · ") + QString::fromStdString(last.id);
    return text;
}

} // namespace quorl::studio::historymap
