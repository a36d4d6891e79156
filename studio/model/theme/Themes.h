#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "remotelink/PaletteValues.h"

namespace quorl::studio {

// An sRGB colour with components from 0 to 1.
struct RGBColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};

// The four themes, in the order menus list them; their raw names are those of the palettes
// they draw with, and are what the preferences store.
enum class ThemeID { ultramarine, pitchBlack, playful, daylight };

inline constexpr std::array<ThemeID, 4> allThemes{ThemeID::ultramarine, ThemeID::pitchBlack, ThemeID::playful,
                                                  ThemeID::daylight};

// Exact and case-sensitive: "Daylight" is no theme.
std::optional<ThemeID> themeFromRaw(std::string_view raw) noexcept;
std::string_view rawValue(ThemeID theme) noexcept;
std::string title(ThemeID theme);
std::string summary(ThemeID theme);

// One theme's colours as 0xRRGGBB numbers, its dark flag and its eight track colours; equal
// when every number is. The widget layer turns them into colour objects once per switch.
using Palette = remotelink::PaletteValues;
const Palette& paletteOf(ThemeID theme);

// A 0xRRGGBB number as a colour at an opacity.
RGBColor colorOf(std::uint32_t rgb, double alpha = 1.0);

inline constexpr std::size_t trackColorCount = 8;

// The track colour at an index of a palette, wrapped into its track colours (-1 is the last one).
RGBColor trackColorOf(const Palette& palette, long long index);

// The theme the studio shows, for the model's readers (the session's track colours and the
// engine's appearance, the API's reports). The widgets' theme store keeps the choice and tells it
// here at each switch; until then it is ultramarine. Main thread only.
ThemeID chosenTheme() noexcept;
void noteChosenTheme(ThemeID theme) noexcept;

} // namespace quorl::studio
