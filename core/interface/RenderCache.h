#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorl::interface {

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// [any-thread] The folder of the warped-clip render disk cache, or none for no disk cache:
// `QUORL_RENDER_CACHE` when set and not empty; none when it is set but empty; otherwise
// "Quorl/Renders" under the user's cache folder (`XDG_CACHE_HOME` when it is an absolute
// path, else ".cache" under a non-empty `HOME`); none when there is no such folder.
std::optional<std::string> renderCacheFolder(const EnvironmentLookup& environment);

} // namespace quorl::interface
