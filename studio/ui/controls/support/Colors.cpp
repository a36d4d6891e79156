/*
 * Converts palette numbers and theme colours to QColor.
 */
#include "studio/ui/controls/support/Colors.h"

#include "studio/ui/theme/ThemeStore.h"

namespace quorl::studio {

QColor paletteColor(std::uint32_t rgb, double opacity) {
    // Drops the top byte, so 0x12345678 gives the colour 0x345678; the opacity comes from the
    // argument alone.
    QColor c = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (rgb & 0xFFFFFFu)));
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QColor toQColor(const RGBColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

} // namespace quorl::studio
