#pragma once

#include <QImage>
#include <QProxyStyle>

#include <array>
#include <cstddef>
#include <cstdint>

class QAbstractScrollArea;
class QScrollBar;

namespace quorl::studio {

// The scroll bars of the side panes, drawn from pictures. Every look of a bar (its size, state,
// handle place and colours) that comes twice is drawn once more by the application style into an
// image, and blended from that image from then on: the same pixels the style draws. A pane's bar
// repaints on every change of the pane's width while looking the same, and the style's large
// antialiased fills hand their spans to worker threads and wait for them, which costs far more
// than the fill. A look seen once (a bar being scrolled) is drawn directly, as before.
// One shared instance, owned by the application. Main thread only.
class PaneScrollBarStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // The style of the panes' bars; made on first use.
    static PaneScrollBarStyle& shared();
    // Gives the bar (or both bars of the area) the shared style; a bar that has it is left alone.
    static void apply(QScrollBar& bar);
    static void apply(QAbstractScrollArea& area);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

    // Pictures drawn so far and looks drawn from a picture; tests and benchmarks read them.
    int picturesDrawn() const { return drawn_; }
    int picturesUsed() const { return used_; }
    // Forgets every look and picture.
    void clear();

    // The looks remembered, with or without their pictures; the least recently drawn goes first.
    static constexpr std::size_t lookCount = 12;

private:
    PaneScrollBarStyle();
    // Everything the application style reads to draw a bar.
    struct Key {
        int control = -1;
        int width = 0, height = 0;
        qreal ratio = 0;
        int state = 0, subControls = 0, activeSubControls = 0;
        int orientation = 0, direction = 0;
        int minimum = 0, maximum = 0, position = 0, value = 0, pageStep = 0, singleStep = 0;
        bool upsideDown = false;
        qint64 palette = 0;
        bool operator==(const Key&) const = default;
    };
    struct Look {
        Key key;
        QImage picture; // null while the look was seen only once
        std::uint64_t lastUse = 0;
    };
    mutable std::array<Look, lookCount> looks_{};
    mutable std::uint64_t clock_ = 0;
    mutable int drawn_ = 0;
    mutable int used_ = 0;
};

} // namespace quorl::studio
