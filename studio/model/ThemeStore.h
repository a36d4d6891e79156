#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "remotelink/PaletteValues.h"

namespace quorl::studio {

// An sRGB colour with components from 0 to 1.
struct RGBColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// The four themes; their raw names are those of the palettes they draw with.
enum class ThemeID { ultramarine, pitchBlack, playful, daylight };

inline std::optional<ThemeID> themeFromRaw(std::string_view raw) noexcept {
    if (raw == "ultramarine") return ThemeID::ultramarine;
    if (raw == "pitchBlack") return ThemeID::pitchBlack;
    if (raw == "playful") return ThemeID::playful;
    if (raw == "daylight") return ThemeID::daylight;
    return std::nullopt;
}

// The colours of one theme, as 0xRRGGBB numbers, and whether it is dark.
using Palette = remotelink::PaletteValues;

// The shared theme state: whether the current palette is dark, and its track colours.
class ThemeStore {
public:
    static ThemeStore& shared() {
        static ThemeStore store;
        return store;
    }
    bool isDark = false;

    // The selected theme; selecting sets `isDark` and tells `onChange` (given `isDark`).
    ThemeID theme = ThemeID::ultramarine;
    std::function<void(bool)> onChange;
    void select(ThemeID id) {
        theme = id;
        isDark = id != ThemeID::daylight;
        if (onChange) onChange(isDark);
    }

    // The selected theme's colours. Views read this each time they draw, so selecting another
    // theme restyles them at their next paint.
    const Palette& palette() const { return remotelink::values(static_cast<remotelink::PaletteID>(theme)); }

    static constexpr std::size_t trackColorCount = 8;
    RGBColor trackColor(std::size_t index) const {
        static constexpr std::array<RGBColor, trackColorCount> palette{{
            {0.91, 0.36, 0.31, 1}, {0.96, 0.62, 0.25, 1}, {0.95, 0.82, 0.29, 1}, {0.49, 0.78, 0.37, 1},
            {0.27, 0.73, 0.70, 1}, {0.33, 0.56, 0.91, 1}, {0.58, 0.44, 0.86, 1}, {0.86, 0.42, 0.70, 1},
        }};
        return palette[index % trackColorCount];
    }
};

// Outline colours derived from the current palette, read afresh at every use.
namespace Theme {

inline RGBColor withOpacity(std::uint32_t rgb, double alpha) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// The strong hairline: the palette's `hairlineBase` at 0.13 when dark, 0.16 when light.
inline RGBColor hairlineStrong() {
    const auto& p = ThemeStore::shared().palette();
    return withOpacity(p.hairlineBase, p.isDark ? 0.13 : 0.16);
}

// The weak hairline: 0.07 when dark, 0.09 when light.
inline RGBColor hairline() {
    const auto& p = ThemeStore::shared().palette();
    return withOpacity(p.hairlineBase, p.isDark ? 0.07 : 0.09);
}

} // namespace Theme

} // namespace quorl::studio
