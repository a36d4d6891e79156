#pragma once

#include <QColor>

namespace quorl::studio {

// What a pane row stands for, which tints its icon.
enum class PaneTint { instrument, effect, noteEffect, audio, track };

// The palette colour of the tint (`accent`, `silver`, `muteAmber`, `muted`, `muted`), read from
// the current theme at every call.
QColor color(PaneTint tint);

} // namespace quorl::studio
