/*
 * Turns a project's view settings into text and back, one writer and one reader for each form. The
 * compound forms rest on the same few helpers: list() and entries() build comma-joined text,
 * pieces() cuts it up again, and numberText() and readNumber() handle the numbers inside. No state
 * is kept between calls. A piece that cannot be read is dropped by itself, so the rest of a
 * damaged setting still counts.
 */
#include "studio/model/session/documents/DocumentSettings.h"

#include "studio/model/project/Viewports.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio::DocumentSettings {

std::string numberText(double value) {
    char buffer[64];
    // to_chars writes the shortest round-tripping form in the C locale's notation.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    // 96 is written as "96" and becomes "96.0", while "0.5" and "1e+20" stay as they are. The
    // finite check keeps the suffix off "inf" and "nan".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<double> readNumber(std::string_view text) {
    // from_chars refuses a leading "+", so one is taken off first; "++5" is still refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text left over refuses the whole value: "12px" stops at "p" and gives none. "inf" and "nan"
    // do pass here, so callers that need a finite number test for it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1.5" stops at the point and a value beyond 64 bits sets the error; both give none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The pieces are views into the given text, which must outlive them. "a,,b" gives "a" and "b".
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto at = text.find(separator);
        const auto piece = text.substr(0, at);
        if (!piece.empty()) out.push_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

std::string list(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) joined += ',';
        joined += item;
    }
    return joined;
}

std::string entries(const std::map<std::string, std::string>& map) {
    std::vector<std::string> items;
    items.reserve(map.size());
    for (const auto& [key, value] : map) items.push_back(key + "=" + value);
    // Sorting whole texts can differ from the map's key order: "a-b=1" comes before "a=1" because
    // "-" sorts before "=".
    return list(std::move(items));
}

std::string loopRangeText(FrameRange range) { return std::to_string(range.start) + ":" + std::to_string(range.end); }

std::optional<FrameRange> readLoopRange(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (auto piece : pieces(text, ':'))
        if (auto number = readInteger(piece)) numbers.push_back(*number);
    // "0:x:96000" gives 0 to 96000. Sign and order are not checked here; applyDocumentSettings()
    // does that.
    if (numbers.size() != 2) return std::nullopt;
    return FrameRange{numbers[0], numbers[1]};
}

std::optional<double> readZoom(std::string_view text) {
    const auto zoom = readNumber(text);
    // NaN fails both comparisons; infinities and zero fall outside the limits.
    if (!zoom || !(*zoom >= ArrangementViewport::minimumPixelsPerSample) ||
        !(*zoom <= ArrangementViewport::maximumPixelsPerSample))
        return std::nullopt;
    return zoom;
}

std::optional<double> readDefaultHeight(std::string_view text) {
    const auto height = readNumber(text);
    if (!height || !std::isfinite(*height) || !(*height >= lowestDefaultRow) || !(*height <= tallestRow))
        return std::nullopt;
    return height;
}

std::map<std::string, std::string> readEntries(std::string_view text) {
    std::map<std::string, std::string> out;
    for (auto piece : pieces(text, ',')) {
        const auto parts = pieces(piece, '=');
        // "a=1=2" has three parts and is dropped; for a repeated key the later piece wins.
        if (parts.size() == 2) out[std::string(parts[0])] = std::string(parts[1]);
    }
    return out;
}

std::map<std::string, double, std::less<>> readHeights(std::string_view text) {
    std::map<std::string, double, std::less<>> out;
    for (const auto& [trackID, value] : readEntries(text)) {
        const auto height = readNumber(value);
        if (height && std::isfinite(*height) && *height > 0 && *height <= tallestRow) out[trackID] = *height;
    }
    return out;
}

std::set<std::string> readSet(std::string_view text) {
    std::set<std::string> out;
    for (auto piece : pieces(text, ',')) out.insert(std::string(piece));
    return out;
}

} // namespace quorl::studio::DocumentSettings
