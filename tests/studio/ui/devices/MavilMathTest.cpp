/*
 * Tests the editor's arithmetic without a widget: window layout, parsing of the device's text
 * replies, the mapping between knob positions and values, typed entries, choices and the wrapping
 * flow. The parsers change a DeviceState in place, so several tests run many replies through one
 * state and check what survived. The value tests build a bare StockRow with param() and go through
 * positionToValue, which holds a position to 0…1 before it applies the row's scale.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "studio/ui/devices/mavil/MavilMath.h"

using namespace quorl::studio;
using namespace quorl::studio::mavil;

namespace {

// The key is the same for each row, so it carries no meaning in these tests; the results depend on
// the scale, the range and the value alone.
StockRow param(StockRow::Scale scale, double lo, double hi, double value = 0) {
    StockRow s;
    s.key = "k";
    s.scale = scale;
    s.minimum = lo;
    s.maximum = hi;
    s.value = value;
    return s;
}

} // namespace

TEST(MavilMath, LayoutForWindowSizes) {
    // The zoom is the smaller of w / 1100 and h / 760, held to 0.8…1.6: 880 / 760 wins over 1300 /
    // 1100 in the second case. The top is half of what remains after 196 · z, held to 230 · z…560
    // · z, so 800 × 500 gives 230 · 0.8 = 184 and not 171.6. The pad is top / z − 70 in unscaled
    // points, at most 300.
    struct Case { double w, h, z, top, pad; };
    const Case cases[] = {
        {1100, 760, 1, 282, 212},
        {1300, 880, 880.0 / 760, (880 - 196 * 880.0 / 760) / 2, 212},
        {800, 500, 0.8, 184, 160},
        {1100, 1400, 1, 560, 300},
        {3000, 2500, 1.6, 896, 300},
    };
    for (const auto& c : cases) {
        const auto l = layoutFor(c.w, c.h);
        EXPECT_NEAR(l.z, c.z, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(l.top, c.top, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(l.pad, c.pad, 1e-9) << c.w << "x" << c.h;
    }
    EXPECT_EQ(windowSizeFor(1.5), QSize(1650, 1140));
    EXPECT_EQ(windowSizeFor(1.25), QSize(1375, 950));
    EXPECT_EQ(windowSizeFor(1.75), QSize(1925, 1330));
}

TEST(MavilMath, RepliesParseOrKeepTheValue) {
    const DeviceState initial;
    DeviceState s;
    // The closing semicolon is accepted and does not count as a seventh pair.
    readLayout(s, "0.1,0.2;0.3,0.4;0.5,0.6;0.7,0.8;0.9,1;0,0;");
    EXPECT_EQ(s.layout[4], QPointF(0.9, 1));
    EXPECT_EQ(s.layout[5], QPointF(0, 0));
    // Replies apply as a whole or not at all. One state takes five pairs, a pair without its
    // second number, a nan and an empty text in turn, so a partial write by one of them would show
    // in the final comparison.
    DeviceState five;
    readLayout(five, "0.1,0.2;0.3,0.4;0.5,0.6;0.7,0.8;0.9,1");
    readLayout(five, "0.1,0.2;0.3;0.5,0.6;0.7,0.8;0.9,1;0,0");
    readLayout(five, "nan,0.2;0.3,0.4;0.5,0.6;0.7,0.8;0.9,1;0,0");
    readLayout(five, "");
    EXPECT_EQ(five.layout, initial.layout);

    readExplore(s, "0.25 0.75 set");
    EXPECT_EQ(s.explore, QPointF(0.25, 0.75));
    readExplore(s, "error: unknown");
    readExplore(s, "inf 0.1 set");
    readExplore(s, "");
    EXPECT_EQ(s.explore, QPointF(0.25, 0.75));

    // Four corner names and eight macro names are required. Empty names are valid as long as the
    // tabs give the right count, whereas an empty text is one field and is ignored.
    readCornerNames(s, "a\tb\tc\td\te");
    EXPECT_EQ(s.cornerNames, initial.cornerNames);
    readCornerNames(s, "\t\t\t");
    EXPECT_EQ(s.cornerNames, std::vector<std::string>(4));
    readMacroNames(s, "1\t2\t3\t4\t5\t6\t7\t8");
    EXPECT_EQ(s.macroNames[7], "8");
    readMacroNames(s, "");
    EXPECT_EQ(s.macroNames[7], "8");

    // Unlike the other replies, an empty history text does not keep the old state: it switches
    // undo off.
    readHistory(s, "undo=1 redo=0 steps=3");
    EXPECT_TRUE(s.canUndo);
    EXPECT_FALSE(s.canRedo);
    readHistory(s, "");
    EXPECT_FALSE(s.canUndo);

    // Anything but an exact "b" means side a, capitals and an empty text included.
    for (const auto& [reply, expected] : {std::pair{"b", "b"}, {"B", "a"}, {"", "a"}, {"a", "a"}}) {
        readCompare(s, reply);
        EXPECT_EQ(s.compare, expected) << reply;
    }
    for (const char* bad : {"nan", "inf", "-inf", "1x", "", "1.2.3"}) EXPECT_FALSE(wholeNumber(bad)) << bad;
    // "Whole" means that the complete text must be one finite number; fractions and a plus sign
    // are allowed.
    EXPECT_EQ(wholeNumber("+2.5"), 2.5);
}

TEST(MavilMath, PositionsDragsAndNudges) {
    // A vertical drag of 180 points covers the full range, so 90 up from the middle reaches 100.
    // Sideways travel counts half (90 gives 0.25), and the fine mode a fifth (0.1, hence 60).
    const auto lin = param(StockRow::Scale::linear, 0, 100, 50);
    EXPECT_DOUBLE_EQ(positionToValue(lin, dragPosition(0.5, 0, -90, 1, false)), 100);
    EXPECT_DOUBLE_EQ(positionToValue(lin, dragPosition(0.5, 0, 90, 1, false)), 0);
    EXPECT_DOUBLE_EQ(positionToValue(lin, dragPosition(0.5, 90, 0, 1, false)), 75);
    EXPECT_DOUBLE_EQ(positionToValue(lin, dragPosition(0.5, 0, -90, 1, true)), 60);
    EXPECT_DOUBLE_EQ(positionToValue(lin, 2), 100);
    EXPECT_DOUBLE_EQ(positionToValue(lin, std::nan("")), 0);

    const auto log = param(StockRow::Scale::logarithmic, 20, 20000);
    // The middle of a logarithmic row is the geometric mean, √(20 · 20000) = 632.456. A nudge
    // moves the position by 0.01, a factor of 1000^0.01, and a fine one by 0.002.
    const double mid = positionToValue(log, 0.5);
    EXPECT_NEAR(mid, 632.456, 1e-3);
    EXPECT_NEAR(nudgeValue(log, mid, +1, false), 677.69, 1e-2);
    EXPECT_NEAR(nudgeValue(log, mid, +1, true), 641.25, 1e-2);
    // A logarithm needs a minimum above 0, so this row falls back to a linear reading.
    EXPECT_DOUBLE_EQ(positionToValue(param(StockRow::Scale::logarithmic, 0, 10), 0.5), 5);

    const auto steps = param(StockRow::Scale::steps, 0, 3);
    EXPECT_DOUBLE_EQ(nudgeValue(steps, 2, +1, false), 3);
    EXPECT_DOUBLE_EQ(nudgeValue(steps, 3, +1, false), 4); // the write clamps it
    // Halves round away from zero: 1.5 becomes 2, and −1.5 becomes −2.
    EXPECT_DOUBLE_EQ(positionToValue(steps, 0.5), 2);
    EXPECT_DOUBLE_EQ(positionToValue(param(StockRow::Scale::steps, -3, 0), 0.5), -2);
    EXPECT_DOUBLE_EQ(knobPosition(0.5, -90, 2, false), 0.75);
}

TEST(MavilMath, TypingReadsNumbersOnly) {
    // A k directly after the number multiplies by 1000, but in "2.5 kHz" the blank makes it part
    // of a unit, which is ignored.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"2.5k", 2500}, {"2.5K", 2500}, {"2.5 kHz", 2.5}, {"-12 dB", -12}, {"50%", 50}, {"  7\t", 7},
        {"abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"1.2.3", std::nullopt},
        {"5-", std::nullopt}, {"nan", std::nullopt}, {".", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(readTyped(text), expected) << text;
    EXPECT_EQ(startText(1234.5678), "1234.57");
    EXPECT_EQ(startText(0.0004), "0");
    EXPECT_EQ(startText(2500000), "2.5e+06");
}

TEST(MavilMath, ChoicesAndSwitches) {
    EXPECT_EQ(choiceOptions(param(StockRow::Scale::steps, 0, 3)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(choiceOptions(param(StockRow::Scale::steps, 1, 4)), (std::vector<int>{1, 2, 3, 4}));
    // Both bounds are cut to whole numbers, so 0.9…3.7 offers 0 to 3. An infinite range must give
    // no list, as counting through it would never end.
    EXPECT_EQ(choiceOptions(param(StockRow::Scale::steps, 0.9, 3.7)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(choiceOptions(param(StockRow::Scale::steps, 3, 1)).empty());
    EXPECT_TRUE(choiceOptions(param(StockRow::Scale::steps, 0, INFINITY)).empty());
    EXPECT_FALSE(switchOn(0.49));
    EXPECT_TRUE(switchOn(0.5));
    EXPECT_TRUE(switchOn(-0.7));
    EXPECT_FALSE(switchOn(std::nan("")));
}

TEST(MavilMath, FlowBreaksAndGrowsRows) {
    EXPECT_EQ(flowSize({}, 300.0, 12), QSizeF(300, 0));
    EXPECT_EQ(flowSize({}, std::nullopt, 12), QSizeF(0, 0));
    EXPECT_TRUE(flowPlacement({}, QRectF(0, 0, 300, 100), 12).empty());
    // The spacing of 12 lies between rows and not between neighbours: side by side the two need
    // 200, stacked they need 40 + 12 + 60 = 112.
    const std::vector<QSizeF> two{{100, 40}, {100, 60}};
    EXPECT_EQ(flowSize(two, std::nullopt, 12), QSizeF(200, 60));
    EXPECT_EQ(flowSize(two, INFINITY, 12), QSizeF(200, 60));
    EXPECT_EQ(flowSize(two, 0.0, 12), QSizeF(100, 112));

    // Spare width is shared equally, but an item gains at most 60. At 300 each gets 50 more; at
    // 500 the share would be 150, so both stop at 160 and the rest stays empty.
    auto p = flowPlacement(two, QRectF(0, 0, 300, 0), 12);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].frame, QRectF(0, 0, 150, 60));
    EXPECT_EQ(p[1].frame, QRectF(150, 0, 150, 60));
    EXPECT_EQ(flowSize(two, 300.0, 12), QSizeF(300, 60));
    p = flowPlacement(two, QRectF(0, 0, 500, 0), 12);
    EXPECT_EQ(p[1].frame, QRectF(160, 0, 160, 60));

    // 200 + 150 fits in 400 and the third would make 450, so it wraps. The second row starts at 5
    // + 50 + 12 = 67.
    const std::vector<QSizeF> three{{200, 50}, {150, 50}, {100, 30}};
    EXPECT_EQ(flowSize(three, 400.0, 12), QSizeF(400, 92));
    p = flowPlacement(three, QRectF(10, 5, 400, 0), 12);
    EXPECT_EQ(p[0].frame, QRectF(10, 5, 225, 50));
    EXPECT_EQ(p[1].frame, QRectF(235, 5, 175, 50));
    EXPECT_EQ(p[2].frame, QRectF(10, 67, 160, 30));

    EXPECT_EQ(rows({{150, 1}, {150, 1}}, 300).size(), 1u);
    EXPECT_EQ(rows({{150, 1}, {150, 1}}, 299).size(), 2u);
    // An item wider than the flow gets a row of its own and is never shrunk.
    const std::vector<QSizeF> wide{{500, 10}, {50, 10}};
    EXPECT_EQ(rows(wide, 300).size(), 2u);
    EXPECT_EQ(flowSize(wide, 300.0, 0).width(), 500);
    EXPECT_EQ(flowPlacement(wide, QRectF(0, 0, 300, 0), 0)[0].frame.width(), 500);
}

TEST(MavilMath, KnobArcs) {
    // The radius is half the box less 2, the pointer three quarters of that. The arc starts at 135
    // degrees and spans 270, so position 1 points to 405.
    auto k = knobGeometry({40, 40}, 0);
    EXPECT_EQ(k.radius, 18);
    EXPECT_EQ(k.pointerLength, 13.5);
    EXPECT_EQ(k.pointerAngle, 135);
    EXPECT_EQ(knobGeometry({40, 40}, 0.5).pointerAngle, 270);
    k = knobGeometry({40, 40}, 1);
    EXPECT_EQ(k.valueSweep, 270);
    EXPECT_EQ(k.pointerAngle, 405);
    EXPECT_EQ(knobGeometry({80, 80}, 0).radius, 38);
}
