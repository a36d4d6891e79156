#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <cstddef>
#include <functional>

#include "studio/model/theme/Themes.h"

namespace quorl::studio {

class Preferences;

// The chosen theme and its palette, shared by every view. `theme`, `palette` and `revision`
// notify through their own signal, only on a real change; `revision` rises by exactly one at
// each effective switch, and themed view trees rebuild on it. The choice is remembered in the
// preferences under "appearance.theme" once `load` has given the store its preferences.
// Main thread only.
class ThemeStore final : public QObject {
    Q_OBJECT
public:
    static ThemeStore& shared();

    ThemeID theme() const { return theme_; }
    const Palette& palette() const { return *palette_; }
    std::int64_t revision() const { return revision_; }
    bool isDark() const { return palette_->isDark; }

    // Told the new dark flag once per effective switch.
    std::function<void(bool)> onChange;
    // The widget layer's pass over the open windows, last step of a switch.
    std::function<void(const Palette&)> windowSweep;

    // Starts from the stored choice, as the store does when it is made: a missing or unknown
    // text means ultramarine. Writes nothing, calls no hook, touches no window; later switches
    // are stored in these preferences.
    void load(Preferences& preferences);

    // Switches the theme; choosing the current one does nothing at all.
    void select(ThemeID theme);

    static constexpr std::size_t trackColorCount = quorl::studio::trackColorCount;
    // The track colour at an index, wrapped into the palette (-1 is the last one).
    RGBColor trackColor(long long index) const;

signals:
    void themeChanged();
    void paletteChanged();
    void revisionChanged();

private:
    ThemeStore() = default;
    void show(ThemeID theme);

    ThemeID theme_ = ThemeID::ultramarine;
    const Palette* palette_ = &paletteOf(ThemeID::ultramarine);
    std::int64_t revision_ = 0;
    QPointer<Preferences> preferences_;
};

// Colour accessors over the current palette, read afresh at every use.
namespace Theme {

namespace detail {
inline RGBColor withOpacity(std::uint32_t rgb, double alpha) { return colorOf(rgb, alpha); }
} // namespace detail

inline RGBColor trackColor(long long index) { return ThemeStore::shared().trackColor(index); }

// The strong hairline: the palette's `hairlineBase` at 0.13 when dark, 0.16 when light.
inline RGBColor hairlineStrong() {
    const auto& p = ThemeStore::shared().palette();
    return detail::withOpacity(p.hairlineBase, p.isDark ? 0.13 : 0.16);
}

// The weak hairline: 0.07 when dark, 0.09 when light.
inline RGBColor hairline() {
    const auto& p = ThemeStore::shared().palette();
    return detail::withOpacity(p.hairlineBase, p.isDark ? 0.07 : 0.09);
}

} // namespace Theme

} // namespace quorl::studio
