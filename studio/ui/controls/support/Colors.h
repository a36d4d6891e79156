#pragma once

#include <QColor>

#include <cstdint>

namespace quorl::studio {

struct RGBColor;

// A palette field (0xRRGGBB) as an opaque colour, or at the given opacity.
QColor paletteColor(std::uint32_t rgb, double opacity = 1.0);
QColor toQColor(const RGBColor& color);

} // namespace quorl::studio
