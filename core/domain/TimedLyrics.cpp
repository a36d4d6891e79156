/*
 * Cuts the text into lines, drops trailing spaces and carriage returns, and has readLine sort each
 * line into timed, tag or invalid. Timed lines are stored, tag lines passed over, and the first
 * invalid line ends the parse.
 */
#include "core/domain/TimedLine.h"

#include <cmath>

#include "core/domain/SongMetadataFields.h"
#include "core/domain/TextChecks.h"

namespace quorl::domain {

namespace {

constexpr std::uint32_t kMaxMinutes = 5999;

bool isTagLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

enum class LineKind { timed, tag, invalid };

// `line` must not be empty, since front() is read at once. `out` is written only after every check
// has passed.
LineKind readLine(std::string_view line, TimedLine& out) {
    if (line.front() != '[') return LineKind::invalid;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return LineKind::invalid;
    const std::string_view inside = line.substr(1, close - 1);
    const std::size_t colon = inside.find(':');
    if (colon == std::string_view::npos) return LineKind::invalid;
    // `inside` holds at least the colon here, so front() is valid. A letter makes it a tag before
    // anything is read as a time.
    if (isTagLetter(inside.front())) return LineKind::tag;
    const std::string_view minutes = inside.substr(0, colon);
    const std::string_view seconds = inside.substr(colon + 1);
    if (!within(minutes, minutes.size(), 0, kMaxMinutes)) return LineKind::invalid;
    const std::optional<double> secs = detail::parseWholeDouble(seconds);
    // The parser lets "inf" and "nan" through, so they are refused here; 59.99 passes, 60 does
    // not.
    if (!secs || !std::isfinite(*secs) || !(*secs >= 0.0) || !(*secs < 60.0)) return LineKind::invalid;
    std::uint32_t wholeMinutes = 0;
    // For "[1:02.50]" this gives 1, and the time becomes (1 x 60 + 2.5) x 1000 = 62500.
    for (char c : minutes) wholeMinutes = wholeMinutes * 10 + static_cast<std::uint32_t>(c - '0');
    // At most 5999:59.99..., so the milliseconds fit in 32 bits.
    out.time = static_cast<std::int32_t>(std::round((wholeMinutes * 60.0 + *secs) * 1000.0));
    out.text = std::string(trimmed(line.substr(close + 1)));
    return LineKind::timed;
}

} // namespace

bool parseTimedLyrics(std::string_view text, std::vector<TimedLine>& lines) {
    lines.clear();
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // npos + 1 would wrap to 0 and return the same text forever, so a last line without a line
        // feed empties `text`.
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        TimedLine timed;
        switch (readLine(line, timed)) {
        case LineKind::timed: lines.push_back(std::move(timed)); break;
        case LineKind::tag: break;
        case LineKind::invalid: return false;
        }
    }
    return true;
}

} // namespace quorl::domain
