#pragma once

#include <cstdint>

namespace quorl::platform {

// The guard that keeps loaded plug-in images from disturbing the application's drawing.
// Linux needs no rebinding of graphics calls inside plug-in images, so the guard has
// nothing to install and never rebinds an image; the calls keep the interface callers use.

// [any-thread] Installs the guard once per process; later calls do nothing.
void installPluginDrawingGuard() noexcept;

// [any-thread] The number of plug-in images rebound so far: always 0 here.
std::uint32_t pluginDrawingGuardRebinds() noexcept;

} // namespace quorl::platform
