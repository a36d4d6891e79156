#pragma once

#include <QFont>

namespace quorl::studio {

// The system font at a size in the design's points, which are logical pixels here: a whole
// size is set in pixels, a fractional one as points scaled by the screen's logical DPI so the
// fraction survives. `monospacedDigits` takes the platform's fixed-width family, so numbers
// that change under a drag keep their width.
QFont controlFont(double points, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);

} // namespace quorl::studio
