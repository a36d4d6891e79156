/*
 * Holds the chosen theme and runs a switch in a fixed order. show moves the theme and palette and
 * emits their signals; load uses it alone, while select adds the revision, the stored choice and
 * the two hooks.
 */
#include "studio/ui/theme/ThemeStore.h"

#include "studio/model/seams/Preferences.h"

namespace quorl::studio {

namespace {
constexpr const char* themeKey = "appearance.theme";
} // namespace

ThemeStore& ThemeStore::shared() {
    static ThemeStore* store = new ThemeStore; // lives as long as the process
    return *store;
}

void ThemeStore::show(ThemeID theme) {
    if (theme_ != theme) {
        theme_ = theme;
        noteChosenTheme(theme);
        emit themeChanged();
    }
    const Palette& next = paletteOf(theme);
    const bool differs = !(next == *palette_);
    // themeChanged has already gone out with the old palette still in place, so slots that read
    // colours belong on paletteChanged.
    palette_ = &next;
    if (differs) emit paletteChanged();
}

void ThemeStore::load(Preferences& preferences) {
    preferences_ = &preferences;
    const auto stored = preferences.text(themeKey);
    show(stored ? themeFromRaw(*stored).value_or(ThemeID::ultramarine) : ThemeID::ultramarine);
}

void ThemeStore::select(ThemeID theme) {
    if (theme == theme_) return;
    show(theme);
    // Raised only after show, so views rebuilding on the revision read the new palette.
    ++revision_;
    emit revisionChanged();
    if (preferences_) preferences_->set(themeKey, std::string(rawValue(theme)));
    if (onChange) onChange(palette_->isDark);
    if (windowSweep) windowSweep(*palette_);
}

RGBColor ThemeStore::trackColor(long long index) const { return trackColorOf(*palette_, index); }

} // namespace quorl::studio
