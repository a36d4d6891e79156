#pragma once

#include "studio/ui/controls/layers/LayerSpace.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>

namespace quorl::studio {

class MeterLayerView;

// A level meter in one of three styles over a level action (a linear amplitude, 1.0 full
// scale). It makes its view once and afterwards only hands the view a new level action.
struct LayerMeter {
    enum class Style { bar, strip, input };
    using MeterLayerView = quorl::studio::MeterLayerView;

    Style style = Style::bar;
    std::function<float()> level;

    // The first showing: a new view of `style` reading `level`.
    MeterLayerView* makeView(QWidget* parent = nullptr) const;
    // Every later update: the view keeps its style and reads the new level.
    void update(MeterLayerView& view) const;
};

// One retained part of a meter: where it lies in its layer, its colour and corner radius.
struct MeterPlate {
    LayerNode node;
    QColor color;
    double cornerRadius = 0;
};

// The drawn meter: an opaque widget that never takes the mouse (clicks reach what lies beneath)
// and repaints only the part of itself whose lit length or hot state changed. `bar` fills
// upwards with a four-stop gradient, rendered once per size and device-pixel ratio and shown
// clipped to the lit part; `strip` and `input` fill rightwards with a capsule of one colour.
// Lengths fall on whole device pixels, so a level that moves less than a pixel writes nothing.
// Colours come from the theme when the view is made (the strip's and input's lit colour again
// whenever the hot state changes); a later theme change leaves them. Where the well's rounded
// corners leave room, the view shows its palette's window colour. Registered in
// `MeterDriver::shared()` for its whole life. Main thread only.
class MeterLayerView : public QWidget {
    Q_OBJECT
public:
    explicit MeterLayerView(LayerMeter::Style style, QWidget* parent = nullptr);
    ~MeterLayerView() override;

    const LayerMeter::Style style;
    // Read at each refresh; returns 0 until a wrapper sets it.
    std::function<float()> level;
    // Bottom-up: x from the left edge, y from the bottom edge, in points.
    LayerSpace space{LayerSpace::Orientation::bottomUp};
    MeterPlate well;
    MeterPlate fill;
    MeterPlate mask; // `bar` only: its height is the lit length
    // The lit length last drawn, in points; −1 makes the next refresh draw.
    double shown = -1;
    // Whether the last drawn level was in the hot zone; none before the first drawing.
    std::optional<bool> shownHot;

    // Runs when the size changes: places the parts and forces the next drawing.
    void layout();
    // Reads the level and writes the lit length and hot state when one of them changed. A view
    // that is not visible in a window stops before reading its level.
    void refresh();

    // The device-pixel scale lengths snap to: the widget's ratio, 2 before it has a window.
    double scale() const;
    // How many refreshes wrote a new length or hot state; for tests.
    std::size_t writes() const { return writes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& gradient(double ratio);
    QRectF litRect() const;

    LayerNode backing_; // the widget's own layer: runs y-down, covers rect()
    QColor green_, amber_, clip_;
    QImage gradient_;
    std::size_t writes_ = 0;
};

// Keeps widgets of this kind (and of kinds derived from it) away from assistive technology:
// meters show levels that change every frame, and say nothing.
void hideFromAccessibility(const QMetaObject& kind);

} // namespace quorl::studio
