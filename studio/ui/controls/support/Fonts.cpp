/*
 * Builds the font for a control from a size in logical pixels, a weight and a choice of
 * fixed-width digits.
 */
#include "studio/ui/controls/support/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace quorl::studio {

namespace {

double logicalDpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 && std::isfinite(dpi) ? dpi : 96.0;
}

} // namespace

QFont controlFont(double points, QFont::Weight weight, bool monospacedDigits) {
    QFont font = monospacedDigits ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    if (!std::isfinite(points) || points <= 0) points = 13;
    // Pixel sizes are integers, so a fraction has to go through points: 10.5 at 96 DPI becomes
    // 10.5 * 72 / 96 = 7.875 points.
    if (points == std::floor(points))
        font.setPixelSize(static_cast<int>(points));
    else
        font.setPointSizeF(points * 72.0 / logicalDpiY());
    font.setWeight(weight);
    return font;
}

} // namespace quorl::studio
