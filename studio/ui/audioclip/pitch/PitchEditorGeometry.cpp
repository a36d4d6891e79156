/*
 * Computes where notes sit on the pitch canvas and words the texts of the panel above it. The View
 * that fit returns is what bar and visiblePitches map through, and a Bar then goes to hits or
 * intersects for testing against a point or a rectangle. No function here keeps anything between
 * calls, so results depend on the arguments and, for the help texts, on what localized returns.
 */
#include "studio/ui/audioclip/pitch/PitchEditorGeometry.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

#include "studio/model/text/Localized.h"

namespace quorl::studio::pitchcanvas {

std::optional<View> fit(std::int64_t start, std::int64_t length, const std::vector<double>& pitches, double width,
                        double height) noexcept {
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(width > 80.0) || !(height > 62.0)) return std::nullopt;
    const double span = std::max(static_cast<double>(length), 4800.0);
    View v;
    v.pixelsPerSample = (width - keyColumnWidth) / (span * 1.06);
    // The last term moves the origin left by the key column. With start 0, length 48000 and width
    // 880, the scale is 840 / 50880 = 0.0165 and the clip begins at x = 63.8, which is 40 plus a
    // margin of 23.8.
    v.originSample = static_cast<double>(start) - 0.03 * span - keyColumnWidth / v.pixelsPerSample;
    double top = 71.0, bottom = 51.0;
    if (!pitches.empty()) {
        top = *std::max_element(pitches.begin(), pitches.end()) + 4.0;
        bottom = *std::min_element(pitches.begin(), pitches.end()) - 4.0;
    }
    const double pitchSpan = top - bottom;
    v.rowHeight = std::clamp((height - rulerHeight) / pitchSpan, 8.0, 26.0);
    // Centres the pitches when the clamp changed the row height. One note at 60 gives 64 to 56; at
    // height 382 the rows stop at 26, 13.85 of them fit, and topNote becomes 66.92.
    v.topNote = top + ((height - rulerHeight) / v.rowHeight - pitchSpan) * 0.5;
    return v;
}

Bar bar(const View& view, double x0, double x1, double pitch) noexcept {
    // y is the top edge, so the bar is centred on its pitch and leaves 0.24 of a row free between
    // neighbours.
    return {x0, view.y(pitch) - 0.38 * view.rowHeight, std::max(x1 - x0, 3.0), 0.76 * view.rowHeight};
}

bool hits(const Bar& b, double x, double y) noexcept {
    return x >= b.x - 1 && x <= b.x + b.width + 1 && y >= b.y - 2 && y <= b.y + b.height + 2;
}

bool intersects(const Bar& b, double x, double y, double width, double height) noexcept {
    // Strict comparisons: rectangles that merely share an edge do not intersect.
    return b.x < x + width && x < b.x + b.width && b.y < y + height && y < b.y + b.height;
}

double dragShift(double basePitch, double rawRows, bool free) noexcept {
    if (free) return rawRows;
    // Rounds the landing pitch, not the distance: from 60.3, a drag of 1.4 rows gives 62 - 60.3 =
    // 1.7.
    return std::round(basePitch + rawRows) - basePitch;
}

std::pair<int, int> visiblePitches(const View& view, double top, double bottom) noexcept {
    const double low = std::floor(view.topNote - (bottom - rulerHeight) / view.rowHeight);
    const double high = std::ceil(view.topNote - (top - rulerHeight) / view.rowHeight);
    // Clamped before the cast, because converting a double outside int's range is undefined.
    const auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1000.0, 1000.0)); };
    return {whole(low), whole(high)};
}

std::string subject(std::size_t selected) {
    return selected == 0 ? "all notes" : selected == 1 ? "the note" : "the selected notes";
}

std::string correctHelp(std::size_t selected) {
    return localized("Each of ") + subject(selected) + localized(" onto the nearest note of the scale");
}
std::string straightenHelp(std::size_t selected) {
    return localized("How much of the pitch's slow drift within ") + subject(selected) + localized(" is flattened");
}
std::string vibratoHelp(std::size_t selected) {
    return localized("How much of the singer's vibrato ") + subject(selected) +
           localized(" keep: 0% none, 100% as sung, 200% twice as deep");
}
std::string glideHelp(std::size_t selected) {
    return localized("How long ") + subject(selected) + localized(" take to glide in from the note before");
}
std::string resetHelp(std::size_t selected) {
    std::string s = subject(selected);
    // The cast to unsigned char is required, as toupper is undefined for negative values; subject
    // never returns an empty string, so s[0] exists.
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s + localized(" back as sung");
}

namespace {

std::string wholeText(double value) {
    char buffer[48];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0, std::chars_format::fixed, 0);
    // Fails only when the digits do not fit the buffer, as for 1e50; the text is then "0", as it
    // is for NaN and infinities.
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

} // namespace

std::string percentText(double value) { return wholeText(value) + "%"; }
std::string millisecondsText(double value) { return wholeText(value) + " ms"; }

// 48 frames make one millisecond, so 1680 frames give 35.
double glideMilliseconds(std::int64_t transition) noexcept { return static_cast<double>(transition) / 48000.0 * 1000.0; }

} // namespace quorl::studio::pitchcanvas
