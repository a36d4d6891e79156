#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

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

    static constexpr std::size_t trackColorCount = 8;
    RGBColor trackColor(std::size_t index) const {
        static constexpr std::array<RGBColor, trackColorCount> palette{{
            {0.91, 0.36, 0.31, 1}, {0.96, 0.62, 0.25, 1}, {0.95, 0.82, 0.29, 1}, {0.49, 0.78, 0.37, 1},
            {0.27, 0.73, 0.70, 1}, {0.33, 0.56, 0.91, 1}, {0.58, 0.44, 0.86, 1}, {0.86, 0.42, 0.70, 1},
        }};
        return palette[index % trackColorCount];
    }
};

} // namespace quorl::studio
