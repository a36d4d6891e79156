#pragma once

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"

#include <QColor>

namespace quorl::studio {

// Drawing helpers the sampler's cards share.
namespace samplercards {

inline const Palette& palette() { return ThemeStore::shared().palette(); }
inline QColor hairline() { return toQColor(Theme::hairlineStrong()); }
inline QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}
// The readout row under the envelope's drawing area.
constexpr int readoutHeight = 14;
constexpr double margin = 6.0;

} // namespace samplercards

} // namespace quorl::studio
