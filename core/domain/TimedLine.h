#pragma once

// Timed lyrics read from LRC text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::domain {

struct TimedLine {
    std::int32_t time = 0; // milliseconds from the song's start
    std::string text;      // the line's text, trimmed
    friend bool operator==(const TimedLine&, const TimedLine&) = default;
};

// [any-thread] Clears `lines` and fills it from LRC text, in text order (not sorted).
// Tag lines such as "[ar:Someone]" and empty lines are skipped. Returns false when any
// other line lacks a leading time tag [m:ss.xx] with minutes 0 to 5999 and seconds
// from 0 to below 60; `lines` then holds what was read before that line.
bool parseTimedLyrics(std::string_view text, std::vector<TimedLine>& lines);

} // namespace quorl::domain
