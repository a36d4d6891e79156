/*
 * Maps themes to their stored names, shown texts and palettes, and turns packed colour numbers
 * into components. A theme reaches its palette through its raw name, so `rawValue` must agree with
 * the names the palette lookup knows. The chosen theme is one plain variable, without a lock.
 */
#include "studio/model/theme/Themes.h"

#include "studio/model/text/Localized.h"

namespace quorl::studio {

namespace {

remotelink::PaletteID paletteID(ThemeID theme) {
    // Both lists share their raw values; an unknown one would draw as ultramarine.
    return remotelink::paletteFromRaw(rawValue(theme)).value_or(remotelink::PaletteID::ultramarine);
}

} // namespace

// Searches by way of `rawValue`, so reading and writing a name cannot drift apart.
std::optional<ThemeID> themeFromRaw(std::string_view raw) noexcept {
    for (ThemeID theme : allThemes)
        if (rawValue(theme) == raw) return theme;
    return std::nullopt;
}

std::string_view rawValue(ThemeID theme) noexcept {
    switch (theme) {
    case ThemeID::ultramarine: return "ultramarine";
    case ThemeID::pitchBlack: return "pitchBlack";
    case ThemeID::playful: return "playful";
    case ThemeID::daylight: return "daylight";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "ultramarine";
}

std::string title(ThemeID theme) {
    switch (theme) {
    case ThemeID::ultramarine: return localized("Ultramarine");
    case ThemeID::pitchBlack: return localized("Pitch Black");
    case ThemeID::playful: return localized("Playful");
    case ThemeID::daylight: return localized("Daylight");
    }
    return {};
}

std::string summary(ThemeID theme) {
    switch (theme) {
    case ThemeID::ultramarine: return localized("Graphite with an ultramarine accent. The Quorl default.");
    case ThemeID::pitchBlack: return localized("True black and white. Quiet, high contrast, OLED-friendly.");
    case ThemeID::playful: return localized("Deep violet with hot pink and candy track colours.");
    case ThemeID::daylight: return localized("Light and airy, for bright rooms.");
    }
    return {};
}

const Palette& paletteOf(ThemeID theme) { return remotelink::values(paletteID(theme)); }

RGBColor colorOf(std::uint32_t rgb, double alpha) {
    // 0x336699 gives 51, 102 and 153, which become 0.2, 0.4 and 0.6.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

RGBColor trackColorOf(const Palette& palette, long long index) {
    const auto& colors = palette.trackPalette;
    // Also keeps the modulo below from dividing by zero.
    if (colors.empty()) return colorOf(palette.accent);
    const auto count = static_cast<long long>(colors.size());
    // `%` keeps the sign of the index, so the count is added and the remainder taken again. With 8
    // colours, -1 gives -1, then 7; 8 gives 0, then 8, then 0.
    const long long wrapped = ((index % count) + count) % count;
    return colorOf(colors[static_cast<std::size_t>(wrapped)]);
}

namespace {
ThemeID chosen = ThemeID::ultramarine;
} // namespace

ThemeID chosenTheme() noexcept { return chosen; }
// Records the choice and notifies nobody.
void noteChosenTheme(ThemeID theme) noexcept { chosen = theme; }

} // namespace quorl::studio
