#pragma once

#include <QSizeF>
#include <QWidget>

#include "studio/ui/theme/ThemeStore.h"

class QPainter;

namespace quorl::studio {

// A small drawing of the studio in one theme's colours: the window, the transport bar with its
// play and record buttons, the header column, four tracks with their lanes and clips, and the
// playhead, clipped to a rounded card. Its picture is kept per theme, size and pixel ratio,
// since the cards repaint at every theme switch. Main thread only.
class ThemeMiniature final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeMiniature(ThemeID theme, QWidget* parent = nullptr);
    const ThemeID theme;

    // Draws the miniature of `palette` into the rectangle (0, 0, size); the track colours are
    // taken modulo the palette's list, which must not be empty.
    static void paint(QPainter& painter, QSizeF size, const Palette& palette);
    // How many pictures have been drawn afresh since start; a kept one draws none.
    static int renders();

    static constexpr int height = 96;
    static constexpr qreal radius = 5;
    QSize sizeHint() const override { return {160, height}; }

    struct Outline {
        QColor color;
        qreal width;
    };
    // The card's outline: 2.5 wide in the accent for the current theme, else 1 wide in the
    // translucent hairline of the current palette.
    Outline outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorl::studio
