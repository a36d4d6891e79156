#pragma once

#include "studio/model/project/ProjectState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// The text forms of the view settings a project carries beside its state. Numbers are
// written and read in one fixed form whatever the process locale: the shortest decimal text
// that reads back to the same double, a whole number keeping ".0". Readers never fail: what
// they cannot read they leave out.
namespace DocumentSettings {

inline constexpr std::string_view loopRangeKey = "loop.range";
inline constexpr std::string_view loopEnabledKey = "loop.enabled";
inline constexpr std::string_view metronomeKey = "metronome";
inline constexpr std::string_view gridKey = "grid";
inline constexpr std::string_view zoomKey = "view.zoom";
inline constexpr std::string_view trackHeightKey = "view.trackHeight";
inline constexpr std::string_view trackHeightsKey = "view.trackHeights";
inline constexpr std::string_view openPluginsKey = "view.openPlugins";
inline constexpr std::string_view colorsKey = "colors";
inline constexpr std::string_view automationKey = "view.automation";
inline constexpr std::string_view takesKey = "view.takes";

// Row heights come from shared files too: above 0 and at most this many points.
inline constexpr double tallestRow = 10'000.0;
inline constexpr double lowestDefaultRow = 40.0;

std::string numberText(double value);
// The whole text as a double (one leading "+" allowed), or none.
std::optional<double> readNumber(std::string_view text);
// An optional sign then digits, as a 64-bit integer, or none.
std::optional<std::int64_t> readInteger(std::string_view text);
// The pieces between separators, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator);
// The items sorted as plain strings and joined with ",".
std::string list(std::vector<std::string> items);
// Entries "key=value" of the map, sorted as whole texts and joined with ",".
std::string entries(const std::map<std::string, std::string>& map);

std::string loopRangeText(FrameRange range);
// Exactly two integers among the ":"-separated pieces, non-numeric pieces skipped.
std::optional<FrameRange> readLoopRange(std::string_view text);
// A finite zoom within the arrangement's limits.
std::optional<double> readZoom(std::string_view text);
// A finite default row height from 40 up to the tallest row.
std::optional<double> readDefaultHeight(std::string_view text);
// Pieces "key=value" with exactly two non-empty parts.
std::map<std::string, std::string> readEntries(std::string_view text);
// Entries whose height is finite, above 0 and at most the tallest row.
std::map<std::string, double, std::less<>> readHeights(std::string_view text);
std::set<std::string> readSet(std::string_view text);

} // namespace DocumentSettings
} // namespace quorl::studio
