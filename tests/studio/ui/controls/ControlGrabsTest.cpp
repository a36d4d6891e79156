/*
 * Renders controls into images and compares single pixels or whole-image colour counts with
 * palette colours. The fixture shows a window with a known surface and records its device pixel
 * ratio. Probe positions are written in points and turned into device pixels by px, so one set of
 * numbers serves any scale. Meters get a fixed level and are refreshed before the grab, while the
 * other controls are changed through their setters or by sent events between grabs.
 */
#include <gtest/gtest.h>

// Grabs of the meters, toggles and tool buttons, probed at their edges. The same cases run at
// scale 1 and, in a second program, under QT_SCALE_FACTOR=2; PNGs of every grab are kept.

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/StateToggle.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/meters/LayerMeter.h"
#include "studio/ui/controls/support/Colors.h"
#include "tests/studio/ui/controls/Probes.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <cmath>

namespace {

using namespace quorl::studio;
using namespace quorl::studio::probes;
using Style = LayerMeter::Style;

class ControlGrabs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(showOnSurface(window, {240, 160}));
        // Read after the window is shown, when it belongs to a screen; px depends on it.
        s = window.devicePixelRatioF();
    }
    const Palette& palette() const { return ThemeStore::shared().palette(); }
    MeterLayerView* meter(Style style, QRect geometry, float level) {
        auto* view = new MeterLayerView(style, &window);
        // The meter pulls its level through this function. The value is captured by copy, as the
        // view outlives this call.
        view->level = [level] { return level; };
        view->setGeometry(geometry);
        view->show();
        // Takes the level at once, so that shown and the picture are settled before a test looks
        // at them.
        view->refresh();
        return view;
    }
    // Device pixel of a point position.
    int px(double points) const { return int(std::floor(points * s)); }

    QWidget window;
    double s = 1;
};

TEST_F(ControlGrabs, BarLitEdgeGradientAndWell) {
    auto* half = meter(Style::bar, QRect(10, 10, 8, 100), 0.5f);
    auto* full = meter(Style::bar, QRect(30, 10, 8, 100), 2.0f);
    ASSERT_DOUBLE_EQ(half->scale(), s);
    // A level of 0.5 lights 82 of the 100 points, so the scale is not linear. The probes below
    // rest on this length, hence the assertion.
    ASSERT_DOUBLE_EQ(half->shown, 82);
    const QImage image = grabbed(*half, QStringLiteral("meter-bar-0.5"));
    ASSERT_EQ(image.height(), px(100));
    const auto& p = palette();
    const QColor green = paletteColor(p.meterGreen), amber = paletteColor(p.meterAmber), well = paletteColor(p.well);
    // The middle of the 8 point wide bar, away from its rounded or blended sides.
    const int column = px(4);

    // The bar fills from the bottom: 100 - 82 = 18 points stay unlit at the top, so the row just
    // above 18 is still well.
    EXPECT_TRUE(near(pixel(image, column, px(18) - 1), well)) << describe(pixel(image, column, px(18) - 1));
    EXPECT_TRUE(near(pixel(image, column, px(100) - 1), green)) << describe(pixel(image, column, px(100) - 1));
    // The first lit row lies at 0.82 of the height, between the green (0.72) and amber (0.86) stops.
    const int edge = px(18);
    // Height of the centre of the edge row as a fraction from the bottom. At scale 1 this is (100
    // - 18.5) / 100 = 0.815.
    const double at = (100.0 * s - (edge + 0.5)) / (100.0 * s);
    // Share of the way from the green stop to the amber one, which are 0.14 apart: (0.815 - 0.72)
    // / 0.14 is about 0.68.
    const double t = (at - 0.72) / 0.14;
    const QColor expected = QColor::fromRgbF(float(green.redF() + (amber.redF() - green.redF()) * t),
                                             float(green.greenF() + (amber.greenF() - green.greenF()) * t),
                                             float(green.blueF() + (amber.blueF() - green.blueF()) * t));
    // The tolerance leaves room for the rounding of the gradient's colours.
    EXPECT_TRUE(near(pixel(image, column, edge), expected, 4)) << describe(pixel(image, column, edge));

    const QImage top = grabbed(*full, QStringLiteral("meter-bar-full"));
    // A level of 2.0 fills the bar to its top row, which must show the clip colour.
    EXPECT_TRUE(near(pixel(top, column, 0), paletteColor(p.clip))) << describe(pixel(top, column, 0));
}

TEST_F(ControlGrabs, StripAndInputLitEdgesAndWells) {
    // 6 points high rather than 3, so the capsule has clean rows to probe.
    auto* strip = meter(Style::strip, QRect(10, 10, 100, 6), 0.5f);
    auto* hot = meter(Style::strip, QRect(10, 30, 100, 6), 1.2f);
    auto* input = meter(Style::input, QRect(10, 50, 100, 6), 1.1f);
    const auto& p = palette();
    const QColor well = paletteColor(p.well);
    const int row = px(3);

    const QImage a = grabbed(*strip, QStringLiteral("meter-strip-0.5"));
    // The lit strip is green at 0.9 opacity, so the expected colour is blended with the well under
    // it.
    const QColor lit = over(paletteColor(p.meterGreen, 0.9), well);
    EXPECT_TRUE(near(pixel(a, px(41), row), lit)) << describe(pixel(a, px(41), row));
    // Either side of the lit edge at 82 points (the capsule's tip, so blended a little).
    EXPECT_TRUE(nearer(pixel(a, px(82) - 1, row), lit, well)) << describe(pixel(a, px(82) - 1, row));
    EXPECT_TRUE(nearer(pixel(a, px(82), row), well, lit)) << describe(pixel(a, px(82), row));
    EXPECT_TRUE(near(pixel(a, px(95), row), well)) << describe(pixel(a, px(95), row));

    const QImage b = grabbed(*hot, QStringLiteral("meter-strip-hot"));
    // At level 1.2 the middle of the strip has the clip colour, not just its far end.
    EXPECT_TRUE(near(pixel(b, px(50), row), paletteColor(p.clip))) << describe(pixel(b, px(50), row));

    const QImage c = grabbed(*input, QStringLiteral("meter-input-1.1"));
    const QColor green = paletteColor(p.meterGreen);
    // For the input style the warning is in the ground: at 1.1 the lit part stays green while the
    // well is tinted with clip at 0.18 over the window colour.
    const QColor inputWell = over(paletteColor(p.clip, 0.18), input->palette().color(QPalette::Window));
    // 92 of 100 points are lit at level 1.1, which places the edge probes below on either side of
    // 92.
    ASSERT_DOUBLE_EQ(input->shown, 92);
    EXPECT_TRUE(near(pixel(c, px(50), row), green)) << describe(pixel(c, px(50), row));
    EXPECT_TRUE(nearer(pixel(c, px(92) - 1, row), green, inputWell)) << describe(pixel(c, px(92) - 1, row));
    EXPECT_TRUE(nearer(pixel(c, px(92), row), inputWell, green)) << describe(pixel(c, px(92), row));
    EXPECT_TRUE(near(pixel(c, px(97), row), inputWell)) << describe(pixel(c, px(97), row));
}

// Pixels of the image within a few steps of the colour.
int count(const QImage& image, const QColor& colour) {
    // Scans the whole image, so a result of 0 shows that the colour is nowhere in it, while
    // letters and symbols can be found without knowing where their strokes fall.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(pixel(image, x, y), colour, 3)) ++n;
    return n;
}

TEST_F(ControlGrabs, StateToggleOnAndOff) {
    const QColor red = QColor(0xE0, 0x40, 0x40);
    auto* toggle = new StateToggle(QStringLiteral("R"), true, red, 20, [] {}, &window);
    toggle->move(10, 10);
    toggle->show();
    const auto& p = palette();
    const QImage on = grabbed(*toggle, QStringLiteral("toggle-on"));
    ASSERT_EQ(on.size(), QSize(px(20), px(18)));
    // Near the left side at half height, where the face shows and the letter does not reach.
    EXPECT_TRUE(near(pixel(on, px(2), px(9)), red));
    // The letter is graphite when lit and muted when not. Checking one colour present and the
    // other absent shows that it was redrawn and not painted over.
    EXPECT_GT(count(on, paletteColor(p.graphite)), 0);
    EXPECT_EQ(count(on, paletteColor(p.muted)), 0);

    toggle->setOn(false);
    const QImage off = grabbed(*toggle, QStringLiteral("toggle-off"));
    EXPECT_TRUE(near(pixel(off, px(2), px(9)), paletteColor(p.raisedHigh)));
    EXPECT_GT(count(off, paletteColor(p.muted)), 0);
    EXPECT_EQ(count(off, paletteColor(p.graphite)), 0);

    // Faces are reused between repaints: a toggle lit again in a new colour shows that colour,
    // and one of another size is not handed the first one's face.
    const QColor green = QColor(0x40, 0xC0, 0x60);
    // The colour changes while the toggle is off, so the face grabbed next must be keyed by colour
    // as well as by state.
    toggle->setActiveColor(green);
    toggle->setOn(true);
    const QImage relit = grabbed(*toggle, QStringLiteral("toggle-relit"));
    EXPECT_TRUE(near(pixel(relit, px(2), px(9)), green)) << describe(pixel(relit, px(2), px(9)));
    auto* larger = new StateToggle(QStringLiteral("R"), true, green, 28, [] {}, &window);
    larger->move(40, 10);
    larger->show();
    const QImage big = grabbed(*larger, QStringLiteral("toggle-large"));
    ASSERT_EQ(big.size(), QSize(px(28), px(26)));
    // This point is outside a 20 x 18 face, so a smaller face used again here would leave it
    // without the green.
    EXPECT_TRUE(near(pixel(big, px(24), px(20)), green)) << describe(pixel(big, px(24), px(20)));
}

TEST_F(ControlGrabs, ToolButtonLightsOnHoverAndWhileActive) {
    auto* button = new ToolButton(QStringLiteral("xmark"), QStringLiteral("Close editor"), false, 28, [] {}, &window);
    button->move(10, 10);
    button->show();
    const auto& p = palette();
    const QColor ground = paletteColor(p.surface), raised = paletteColor(p.raisedHigh);
    const QColor silver = paletteColor(p.silver), muted = paletteColor(p.muted);
    const int x = px(3), y = px(12); // inside the button, clear of the symbol

    const QImage plain = grabbed(*button, QStringLiteral("tool-plain"));
    ASSERT_EQ(plain.size(), QSize(px(28), px(24)));
    EXPECT_TRUE(near(pixel(plain, x, y), ground)) << describe(pixel(plain, x, y));
    EXPECT_GT(count(plain, muted), 0);
    EXPECT_EQ(count(plain, silver), 0);

    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->hovering);
    const QImage hovered = grabbed(*button, QStringLiteral("tool-hovered"));
    EXPECT_TRUE(near(pixel(hovered, x, y), raised)) << describe(pixel(hovered, x, y));
    EXPECT_TRUE(near(pixel(hovered, 0, y), raised)) << "hovering alone draws no outline";
    EXPECT_GT(count(hovered, silver), 0);
    EXPECT_EQ(count(hovered, muted), 0);

    // The pointer leaves before the button becomes active, so the raised ground in the next grab
    // comes from the active state alone.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->hovering);
    button->setActive(true);
    const QImage active = grabbed(*button, QStringLiteral("tool-active"));
    EXPECT_TRUE(near(pixel(active, x, y), raised));
    // Column 0 is where the outline runs. It had the raised colour while hovered, so any other
    // colour here is the outline.
    EXPECT_FALSE(near(pixel(active, 0, y), raised)) << "the outline of an active button";
    EXPECT_GT(count(active, silver), 0);
}

TEST_F(ControlGrabs, SegmentBarChosenSegmentOnTheWell) {
    int chosen = 0;
    // The bar reads and writes the choice through these two functions and holds no value of its
    // own here; 0 matches the first segment.
    SegmentBar::Binding binding{[&] { return QVariant(chosen); }, [&](const QVariant& v) { chosen = v.toInt(); }, {}};
    auto* bar = new SegmentBar(QStringLiteral("View"), std::move(binding),
                               {{QVariant(0), QStringLiteral("Notes"), {}, {}},
                                {QVariant(1), std::nullopt, QStringLiteral("pencil"), {}}},
                               22, false, std::nullopt, &window);
    bar->move(10, 10);
    bar->show();
    const auto& p = palette();
    const QImage image = grabbed(*bar, QStringLiteral("segment-bar"));
    ASSERT_EQ(image.height(), px(22));
    // The shapes are asked from the bar, since the width of the first segment depends on the font.
    const QRectF first = bar->segments()[0]->shape(), second = bar->segments()[1]->shape();
    const int y = px(first.center().y());
    // Inside the chosen segment's padding: its raised fill; inside the other's: the bar's well.
    EXPECT_TRUE(near(pixel(image, px(first.left() + 3), y), paletteColor(p.raisedHigh)))
        << describe(pixel(image, px(first.left() + 3), y));
    EXPECT_TRUE(near(pixel(image, px(second.left() + 3), y), paletteColor(p.well)))
        << describe(pixel(image, px(second.left() + 3), y));
}

} // namespace
