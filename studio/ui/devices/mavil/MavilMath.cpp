/*
 * Works out the editor's numbers: window scale, control positions and values, typed text, device
 * replies, wrapping rows and knob arcs. The functions keep no state; the reply readers write into
 * the DeviceState they are given. Control positions run from 0 to 1 and pass through clamp01, and
 * positionToValue turns them into plain values by the parameter's scale. Both flowSize and
 * flowPlacement break their rows with rows(), so a measured height fits the placed frames when
 * both get the same width.
 */
#include "studio/ui/devices/mavil/MavilMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quorl::studio::mavil {

namespace {

// The parts are views into text and live no longer than it. With keepEmpty "a,,b" gives three
// parts, without it two; an empty text gives one empty part or none.
std::vector<std::string_view> splitAt(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// NaN and both infinities give 0, so +infinity does not become 1.
double clamp01(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }

} // namespace

Layout layoutFor(double width, double height) {
    Layout l;
    l.z = std::clamp(std::min(height / 760.0, width / 1100.0), 0.8, 1.6);
    // clamp lets NaN through, so this check has to come after it.
    if (!std::isfinite(l.z)) l.z = 1;
    // Half the height left after 196 z, held between 230 z and 560 z. A window of 1100 × 760 gives
    // z 1, top (760 - 196) / 2 = 282 and pad 282 - 70 = 212.
    l.top = std::max(height - 196 * l.z, 0.0) / 2;
    l.top = std::max(l.top, 230 * l.z);
    l.top = std::min(l.top, 560 * l.z);
    l.pad = std::min(l.top - 70 * l.z, 300 * l.z) / l.z;
    return l;
}

QSize windowSizeFor(double zoom) {
    return {int(std::lround(1100 * zoom)), int(std::lround(760 * zoom))};
}

std::optional<double> wholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first; // from_chars takes no leading plus
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars accepts "inf" and "nan" and stops at the first foreign character, hence the tests
    // on end and on the value: "1.5x" is refused.
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// All or nothing: a piece without exactly two numbers is dropped, and unless six points remain the
// old layout stays.
void readLayout(DeviceState& state, std::string_view reply) {
    std::vector<QPointF> points;
    for (const auto piece : splitAt(reply, ';', false)) {
        std::vector<double> numbers;
        for (const auto part : splitAt(piece, ',', false))
            if (const auto n = wholeNumber(part)) numbers.push_back(*n);
        if (numbers.size() == 2) points.emplace_back(numbers[0], numbers[1]);
    }
    if (points.size() == 6) std::copy(points.begin(), points.end(), state.layout.begin());
}

void readExplore(DeviceState& state, std::string_view reply) {
    std::vector<double> numbers;
    for (const auto part : splitAt(reply, ' ', false))
        if (const auto n = wholeNumber(part)) numbers.push_back(*n);
    if (numbers.size() >= 2) state.explore = QPointF(numbers[0], numbers[1]);
}

namespace {
void readNames(std::vector<std::string>& names, std::string_view reply, std::size_t count) {
    if (reply.empty()) return; // an empty reply is a failed device, not one empty name
    const auto parts = splitAt(reply, '\t', true);
    if (parts.size() != count) return;
    names.assign(parts.begin(), parts.end());
}
} // namespace

void readCornerNames(DeviceState& state, std::string_view reply) { readNames(state.cornerNames, reply, 4); }
void readMacroNames(DeviceState& state, std::string_view reply) { readNames(state.macroNames, reply, 8); }

// Both flags are set from each reply: one without "undo=1" turns canUndo off, and an empty one
// turns both off.
void readHistory(DeviceState& state, std::string_view reply) {
    state.canUndo = reply.find("undo=1") != std::string_view::npos;
    state.canRedo = reply.find("redo=1") != std::string_view::npos;
}

void readCompare(DeviceState& state, std::string_view reply) { state.compare = reply == "b" ? "b" : "a"; }

double roundAway(double value) { return std::round(value); }

double positionToValue(const StockRow& definition, double position) {
    const double p = clamp01(position);
    const double lo = definition.minimum, hi = definition.maximum;
    const double linear = lo + p * (hi - lo);
    switch (definition.scale) {
    // Equal travel multiplies by an equal factor: 20 to 20000 at 0.5 gives 20 times the root of
    // 1000, about 632. A lower bound of 0 or less has no such ratio and falls back to linear.
    case StockRow::Scale::logarithmic: return lo > 0 ? lo * std::pow(hi / lo, p) : linear;
    case StockRow::Scale::steps: return roundAway(linear);
    case StockRow::Scale::linear: break;
    }
    return linear;
}

double dragPosition(double start, double dx, double dy, double zoom, bool fine) {
    // Travel for the full range at zoom 1 is 180 points, or 900 when fine. Screen y grows
    // downwards, so dragging up raises: dy -18 adds 0.1, while sideways it takes dx 36.
    const double g = (fine ? 900.0 : 180.0) * zoom;
    return clamp01(start - dy / g + dx / (2 * g));
}

double knobPosition(double start, double dy, double zoom, bool fine) {
    const double g = (fine ? 900.0 : 180.0) * zoom;
    return clamp01(start - dy / g);
}

double nudgeValue(const StockRow& definition, double current, int direction, bool fine) {
    // Steps move by one whole value and are not held to the bounds here; the other scales move by
    // 1% of the position range, or 0.2% when fine.
    if (definition.scale == StockRow::Scale::steps) return current + direction;
    const double p = clamp01(definition.normalized(current) + direction * (fine ? 0.002 : 0.01));
    StockRow continuous = definition;
    continuous.scale = definition.scale == StockRow::Scale::logarithmic ? StockRow::Scale::logarithmic : StockRow::Scale::linear;
    return positionToValue(continuous, p);
}

std::string startText(double value) {
    char buffer[64];
    // %g keeps six significant digits: 0.12345 becomes "0.123" and 1234.5678 becomes "1234.57".
    std::snprintf(buffer, sizeof buffer, "%g", std::round(value * 1000) / 1000);
    return buffer;
}

std::optional<double> readTyped(std::string_view typed) {
    std::string text;
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = typed.find_last_not_of(" \t");
    for (char c : typed.substr(first, last - first + 1))
        text.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    double factor = 1;
    if (!text.empty() && text.back() == 'k') {
        text.pop_back();
        factor = 1000;
    }
    // Cuts off a unit: "-12 dB" leaves "-12". Text that starts with a letter leaves nothing and
    // fails at the digit test.
    const auto run = text.find_first_not_of("0123456789.-+");
    text = text.substr(0, run);
    // An optional sign in front, digits with at most one point, at least one digit.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) digit = true;
        else if (text[i] == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (!digit) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr) * factor;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::vector<int> choiceOptions(const StockRow& definition) {
    if (!std::isfinite(definition.minimum) || !std::isfinite(definition.maximum)) return {};
    // Bounds of -0.5 and 3.7 give 0, 1, 2, 3. The limits below also keep the casts to int in
    // range.
    const double lo = std::trunc(definition.minimum), hi = std::trunc(definition.maximum);
    // Menus of a sane length only: a huge range is not a choice.
    if (lo > hi || hi - lo > 4096 || std::abs(lo) > 1e9 || std::abs(hi) > 1e9) return {};
    std::vector<int> options;
    for (int i = int(lo); i <= int(hi); ++i) options.push_back(i);
    return options;
}

bool switchOn(double value) { return std::isfinite(value) && roundAway(value) != 0; }

Rows rows(const std::vector<QSizeF>& items, double width) {
    // Starts with one empty row, so no items still give one row and flowSize multiplies the
    // spacing by 0.
    Rows result(1);
    double x = 0;
    for (int i = 0; i < int(items.size()); ++i) {
        const double w = items[i].width();
        // An item wider than the whole width stays alone in its row, since an empty row takes
        // whatever comes.
        if (!result.back().empty() && x + w > width) {
            result.emplace_back();
            x = 0;
        }
        result.back().push_back({i, items[i]});
        x += w;
    }
    return result;
}

QSizeF flowSize(const std::vector<QSizeF>& items, std::optional<double> width, double rowSpacing) {
    double w = 0;
    if (width && std::isfinite(*width)) {
        w = *width;
    } else {
        for (const auto& item : items) w += item.width();
    }
    const auto broken = rows(items, w);
    double widest = 0, height = 0;
    for (const auto& row : broken) {
        double rowWidth = 0, rowHeight = 0;
        for (const auto& entry : row) {
            rowWidth += entry.size.width();
            rowHeight = std::max(rowHeight, entry.size.height());
        }
        widest = std::max(widest, rowWidth);
        height += rowHeight;
    }
    height += rowSpacing * double(broken.size() - 1);
    return {std::max(w, widest), height};
}

std::vector<Placed> flowPlacement(const std::vector<QSizeF>& items, QRectF bounds, double rowSpacing) {
    std::vector<Placed> placed;
    const double W = bounds.width();
    double y = bounds.top();
    for (const auto& row : rows(items, W)) {
        double used = 0, rowHeight = 0;
        for (const auto& entry : row) {
            used += entry.size.width();
            rowHeight = std::max(rowHeight, entry.size.height());
        }
        // Spare width is shared equally, but an item grows by at most 60%. In a width of 130, two
        // items of 60 get 5 each and become 65; a lone 60 has 70 to spare and stops at 96.
        const double extra = row.empty() ? 0 : std::max(W - used, 0.0) / double(row.size());
        double x = bounds.left();
        for (const auto& entry : row) {
            const double w = entry.size.width() + std::min(0.6 * entry.size.width(), extra);
            placed.push_back({entry.index, QRectF(x, y, w, rowHeight)});
            x += w;
        }
        y += rowHeight + rowSpacing;
    }
    return placed;
}

KnobGeometry knobGeometry(QSizeF canvas, double position) {
    KnobGeometry k;
    const double n = clamp01(position);
    k.centre = QPointF(canvas.width() / 2, canvas.height() / 2);
    k.radius = std::min(canvas.width(), canvas.height()) / 2 - 2;
    k.valueSweep = 270 * n;
    // The arc opens at the bottom: 0 points to 135° (lower left), 0.5 to 270° (straight up) and 1
    // to 405° (lower right).
    k.pointerAngle = 135 + 270 * n;
    k.pointerLength = 0.75 * k.radius;
    return k;
}

} // namespace quorl::studio::mavil
