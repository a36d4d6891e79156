#pragma once

#include <functional>

class QWidget;

namespace quorl::studio {

class Session;

// The musical-typing and trackpad-pads overlays of the studio window, stacked at its bottom
// centre under the notices: the typing card above the pads card, 8 points apart.
namespace PerformanceOverlays {

// Makes both overlays as children of `window`; `relayout` runs when one appears, disappears or
// changes size.
void install(QWidget& window, Session& session, std::function<void()> relayout);
// Places the shown overlays with the lowest card `padding` points above the bottom edge and
// returns how far the notices must rise above them (0 when none shows).
int place(QWidget& window, int padding);

} // namespace PerformanceOverlays

} // namespace quorl::studio
