/*
 * Keeps no state: installing does nothing and the count stays zero.
 */
#include "core/platform/PluginDrawingGuard.h"

namespace quorl::platform {

void installPluginDrawingGuard() noexcept {}

std::uint32_t pluginDrawingGuardRebinds() noexcept {
    return 0;
}

} // namespace quorl::platform
