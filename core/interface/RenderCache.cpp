#include "core/interface/RenderCache.h"

#include <string_view>

namespace quorl::interface {

namespace {

std::string under(std::string folder, std::string_view rest) {
    if (folder.back() != '/') folder += '/';
    return folder.append(rest);
}

} // namespace

std::optional<std::string> renderCacheFolder(const EnvironmentLookup& environment) {
    if (const char* chosen = environment("QUORL_RENDER_CACHE")) {
        if (*chosen == '\0') return std::nullopt;
        return std::string(chosen);
    }
    // A relative XDG_CACHE_HOME is invalid and ignored, as the base-directory rules ask.
    if (const char* cache = environment("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        return under(cache, "Quorl/Renders");
    if (const char* home = environment("HOME"); home != nullptr && *home != '\0')
        return under(home, ".cache/Quorl/Renders");
    return std::nullopt;
}

} // namespace quorl::interface
