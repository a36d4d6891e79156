/*
 * Reads three environment variables through the caller's lookup and leaves the choice of folder to
 * the adapters layer.
 */
#include "core/interface/RenderCache.h"

#include "core/adapters/RenderCache.h"

namespace quorl::interface {

std::optional<std::string> renderCacheFolder(const EnvironmentLookup& environment) {
    const auto folder = adapters::renderCacheDirectory(environment("QUORL_RENDER_CACHE"),
                                                       environment("XDG_CACHE_HOME"), environment("HOME"));
    // An empty path becomes nullopt, so a returned string is never empty.
    if (folder.empty()) return std::nullopt;
    return folder.string();
}

} // namespace quorl::interface
