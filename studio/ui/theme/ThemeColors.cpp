/*
 * Turns a theme's palette of plain numbers into Qt colours and carries them to painters, widgets
 * and the application. Painters ask themeColorsFor for a shared set: a fixed theme found on the
 * view or above it wins, otherwise the set made from the store's current palette is used. Widgets
 * that draw through Qt's style get a QPalette built by widgetPalette instead. installWindowSweep
 * hooks sweepWindows into the store, so each later switch passes the new palette to the
 * application first and then to the registered windows.
 */
#include "studio/ui/theme/ThemeColors.h"

#include "studio/ui/support/WindowRegistry.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <array>
#include <memory>

namespace quorl::studio {

namespace {

// Keeps the low 24 bits and forces the alpha byte to 0xFF, so stray high bits in a palette number
// cannot reach the colour: 0x00123456 becomes 0xFF123456.
QColor opaque(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (rgb & 0xFFFFFFu))); }

QColor translucent(std::uint32_t rgb, double alpha) {
    QColor color = opaque(rgb);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// The two hairline alphas repeat the numbers of Theme::hairline and Theme::hairlineStrong in
// ThemeStore.h; change both places together, or lines drawn through the two routes will differ.
ThemeColors::ThemeColors(const Palette& p)
    : isDark(p.isDark), graphite(opaque(p.graphite)), surface(opaque(p.surface)), silver(opaque(p.silver)),
      accent(opaque(p.accent)), onAccent(opaque(p.onAccent)), muted(opaque(p.muted)), well(opaque(p.well)),
      raised(opaque(p.raised)), raisedHigh(opaque(p.raisedHigh)), lane(opaque(p.lane)),
      laneAlternate(opaque(p.laneAlternate)), dim(opaque(p.dim)), hairlineBase(opaque(p.hairlineBase)),
      muteAmber(opaque(p.muteAmber)), clip(opaque(p.clip)), meterGreen(opaque(p.meterGreen)),
      meterAmber(opaque(p.meterAmber)), whiteKey(opaque(p.whiteKey)), blackKey(opaque(p.blackKey)),
      hairline(translucent(p.hairlineBase, p.isDark ? 0.07 : 0.09)),
      hairlineStrong(translucent(p.hairlineBase, p.isDark ? 0.13 : 0.16)) {
    trackPalette.reserve(p.trackPalette.size());
    for (std::uint32_t v : p.trackPalette) trackPalette.push_back(opaque(v));
}

// The walk starts at the view itself, so its own property beats any ancestor's, and it ends at the
// first widget where the property is set.
const ThemeColors& themeColorsFor(const QWidget& view) {
    for (const QWidget* w = &view; w != nullptr; w = w->parentWidget()) {
        const QVariant fixed = w->property("quorlFixedTheme");
        if (!fixed.isValid()) continue;
        const auto theme = themeFromRaw(fixed.toString().toStdString());
        // An unknown theme name ends the search: the current colours are used, even if a widget
        // further up names a valid theme.
        if (!theme) break;
        // One lazily filled slot per theme, indexed by the enum's value, so these values must run
        // from 0 to allThemes.size() - 1. Slots are never replaced, so references to them stay
        // valid.
        static std::array<std::unique_ptr<ThemeColors>, allThemes.size()> made;
        auto& colors = made[static_cast<std::size_t>(*theme)];
        if (!colors) colors = std::make_unique<ThemeColors>(paletteOf(*theme));
        return *colors;
    }
    return ThemeColors::current();
}

// C++'s % keeps the sign of the dividend, hence the second step. With 8 colours, -1 gives -1 % 8 =
// -1, then (-1 + 8) % 8 = 7, the last colour; 8 gives 0. An empty palette would divide by zero, so
// it returns the accent first.
QColor ThemeColors::trackColor(long long index) const {
    if (trackPalette.empty()) return accent;
    const auto count = static_cast<long long>(trackPalette.size());
    return trackPalette[static_cast<std::size_t>(((index % count) + count) % count)];
}

const ThemeColors& ThemeColors::current() {
    // Keyed by the palette's numbers, so a store that starts over (or a test that loads other
    // preferences) never sees colours of another theme.
    static Palette madeFrom;
    // A rebuild destroys the previous object, so a returned reference holds only until a call that
    // finds a different palette. Fetch it anew for each paint rather than keeping it.
    static std::unique_ptr<ThemeColors> colors;
    const Palette& palette = ThemeStore::shared().palette();
    if (!colors || !(madeFrom == palette)) {
        colors = std::make_unique<ThemeColors>(palette);
        madeFrom = palette;
    }
    return *colors;
}

QPalette widgetPalette(const Palette& palette) {
    QPalette p;
    // setColor without a colour group writes the active, inactive and disabled groups alike, so
    // the disabled overrides at the end must stay after these lines.
    p.setColor(QPalette::Window, opaque(palette.graphite));
    p.setColor(QPalette::WindowText, opaque(palette.silver));
    p.setColor(QPalette::Base, opaque(palette.well));
    p.setColor(QPalette::AlternateBase, opaque(palette.laneAlternate));
    p.setColor(QPalette::Text, opaque(palette.silver));
    p.setColor(QPalette::Button, opaque(palette.raised));
    p.setColor(QPalette::ButtonText, opaque(palette.silver));
    p.setColor(QPalette::Highlight, opaque(palette.accent));
    p.setColor(QPalette::HighlightedText, opaque(palette.onAccent));
    p.setColor(QPalette::Mid, opaque(palette.dim));
    p.setColor(QPalette::PlaceholderText, opaque(palette.muted));
    p.setColor(QPalette::Light, opaque(palette.raisedHigh));
    p.setColor(QPalette::Dark, opaque(palette.surface));
    p.setColor(QPalette::ToolTipBase, opaque(palette.surface));
    p.setColor(QPalette::ToolTipText, opaque(palette.silver));
    p.setColor(QPalette::Link, opaque(palette.accent));
    // What cannot act reads as such: disabled text (a menu's Cut with nothing to cut, a
    // button that waits for a choice) in `dim`, not in the enabled text's `silver`.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, opaque(palette.dim));
    return p;
}

void installWindowSweep() {
    static bool styled = false;
    // Without a widgets application the flag stays false, so a later call can still set the style.
    if (!styled && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        // One style that draws every control from the palette, so a palette is a theme.
        if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
        styled = true;
    }
    ThemeStore::shared().windowSweep = sweepWindows;
    // Loading the stored theme runs no sweep, so the palette in force now has to be applied here
    // once.
    applyApplicationPalette(ThemeStore::shared().palette());
}

void applyApplicationPalette(const Palette& palette) {
    // What no window of the studio sets for itself (message boxes, menus that pop up, file
    // dialogs) takes the theme from the application's palette.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    QPalette app = widgetPalette(palette);
    // widgetPalette puts graphite behind; windows that take the application's palette get surface
    // instead.
    app.setColor(QPalette::Window, opaque(palette.surface));
    QApplication::setPalette(app);
}

void sweepWindows(const Palette& palette) {
    static constexpr std::array<const char*, 4> paneWindows{"history", "settings", "about", "acknowledgements"};
    applyApplicationPalette(palette);
    const QPalette base = widgetPalette(palette);
    for (QWidget* window : WindowRegistry::windows()) {
        QPalette next = base;
        const QString name = window->objectName();
        // Names are compared exactly and with case, so renaming one of these windows' object names
        // drops it from the list and it then keeps its old background through a switch.
        const bool pane = window->property(pluginPanelProperty).toBool() ||
                          std::any_of(paneWindows.begin(), paneWindows.end(), [&](const char* n) { return name == n; });
        if (pane)
            next.setColor(QPalette::Window, opaque(palette.surface));
        else
            next.setColor(QPalette::Window, window->palette().color(QPalette::Window));
        // The background of an ordinary window was read from its old palette just above; once this
        // call has replaced that palette, the colour could no longer be recovered.
        window->setPalette(next);
        window->update();
    }
}

} // namespace quorl::studio
