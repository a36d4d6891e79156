#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

#include <vector>

#include "studio/ui/theme/ThemeStore.h"

namespace quorl::studio {

// The current palette as colour objects, made once per switch and shared by every painter.
struct ThemeColors {
    bool isDark = true;
    QColor graphite, surface, silver, accent, onAccent, muted, well, raised, raisedHigh, lane, laneAlternate, dim,
        hairlineBase, muteAmber, clip, meterGreen, meterAmber, whiteKey, blackKey;
    std::vector<QColor> trackPalette;
    QColor hairline, hairlineStrong;

    explicit ThemeColors(const Palette& palette);
    // The track colour at an index, wrapped into the palette (-1 is the last one).
    QColor trackColor(long long index) const;

    // The colours of the store's current palette; rebuilt when the palette differs from the
    // one they were made from.
    static const ThemeColors& current();
};

// The colours a view paints with: those of the fixed theme of the nearest `Themed` above it
// that has one (off-screen parts), else the current ones.
const ThemeColors& themeColorsFor(const QWidget& view);

// A widget palette made from the roles: the window in graphite, text in silver, fields in
// well, buttons raised, highlight in the accent.
QPalette widgetPalette(const Palette& palette);

// Makes theme switches recolour the open windows: sets the Fusion style once, installs the
// store's window sweep and gives the application the current theme's palette. Needs a widgets
// application.
void installWindowSweep();
// The application's palette from the roles, as `widgetPalette` with `surface` behind: the
// theme of every window that sets none of its own (message boxes, pop-up menus, dialogs).
void applyApplicationPalette(const Palette& palette);
// The sweep itself: the application's palette follows, then every registered window, in
// creation order, gets the new widget palette and is repainted; "history", "settings",
// "about", "acknowledgements" and plug-in panels get `surface` behind them, every other window
// keeps its own background.
void sweepWindows(const Palette& palette);

} // namespace quorl::studio
