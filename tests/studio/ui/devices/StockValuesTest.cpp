/*
 * Pins down the value and layout arithmetic of the stock editors without opening a window: plain
 * to model conversion and back, spoken names, number texts, the spacing of cells, the breaking and
 * stretching of rows, and the scale a host picks for its content. Conversions and names run as
 * parameter tables, one test per table row; the rest are plain tests that compare results with
 * figures worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/ui/devices/kit/FormatFixed.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockEditorHost.h"
#include "studio/ui/devices/kit/StockLayouts.h"

using quorl::studio::formatFixed;
using quorl::studio::StockCellsLayout;
using quorl::studio::StockControl;
using quorl::studio::StockEditorHost;
using quorl::studio::StockLine;
using quorl::studio::StockRowLayout;
using StockRow = StockControl::StockRow;
using Scale = StockRow::Scale;

namespace {

StockRow definition(Scale scale, double minimum, double maximum) {
    StockRow s;
    s.scale = scale;
    s.minimum = minimum;
    s.maximum = maximum;
    return s;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// ---------------------------------------------------------------- plain and model values

struct ConversionCase {
    const char* name;
    StockRow definition;
    double live;      // model value in the live model
    double plain;     // what it reads as
};

class StockConversionRead : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StockConversionRead, LiveModelValueReadsAsPlain) {
    const auto& c = GetParam();
    // 632.46 is a rounded figure (the root of 20 · 20000 is 632.4555), hence a tolerance of half a
    // hundredth.
    EXPECT_NEAR(StockControl::plainFromModel(c.definition, c.live), c.plain, 0.005) << c.name;
}

// Steps read as minimum + index (1 + 2 = 3), linear as minimum + share of the range, logarithmic
// as minimum · (maximum / minimum)^share: 20 · 1000^0.5 = 632.46. A zero minimum would divide by
// zero there, so such a row reads as linear: 0.25 of 100 is 25. The continuous scales hold the
// share to 0...1.
const ConversionCase readCases[] = {ConversionCase{"step index counts from the minimum", definition(Scale::steps, 1, 4), 2, 3},
                      // A step index is not clamped: the device's own value shows as it is.
                      ConversionCase{"stepped index past the end", definition(Scale::steps, 1, 4), 7, 8},
                      ConversionCase{"log midpoint", definition(Scale::logarithmic, 20, 20000), 0.5, 632.46},
                      ConversionCase{"log with a zero minimum is linear", definition(Scale::logarithmic, 0, 100), 0.25, 25},
                      ConversionCase{"continuous above 1 clamps", definition(Scale::linear, -24, 24), 1.7, 24},
                      ConversionCase{"continuous below 0 clamps", definition(Scale::linear, -24, 24), -3, -24},
                      ConversionCase{"not a number reads as the minimum", definition(Scale::linear, 10, 20), notANumber, 10}};

INSTANTIATE_TEST_SUITE_P(Table, StockConversionRead, ::testing::ValuesIn(readCases));

struct WriteCase {
    const char* name;
    StockRow definition;
    double plain;
    double model;
};

class StockConversionWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(StockConversionWrite, PlainWritesAsModelValue) {
    const auto& c = GetParam();
    EXPECT_NEAR(StockControl::modelFromPlain(c.definition, c.plain), c.model, 1e-4) << c.name;
}

// The way back, but here steps are held to the range as well: 9 - 1 = 8 becomes 4 - 1 = 3, whereas
// a read lets index 7 through as 8. A range of 5...5 has no width to divide by, so it yields 0;
// not a number yields 0 too, the model value of the minimum.
const WriteCase writeCases[] = {WriteCase{"2.5 on steps 1...4 is step 2 (1.5 rounds away)", definition(Scale::steps, 1, 4), 2.5, 2},
                      WriteCase{"9 on steps 1...4 clamps to step 3", definition(Scale::steps, 1, 4), 9, 3},
                      WriteCase{"a choice of 3 with minimum 1 is step 2", definition(Scale::steps, 1, 5), 3, 2},
                      WriteCase{"log 632.46 is about 0.5", definition(Scale::logarithmic, 20, 20000), 632.46, 0.5},
                      WriteCase{"log with a zero minimum is linear", definition(Scale::logarithmic, 0, 100), 25, 0.25},
                      WriteCase{"out of range clamps", definition(Scale::linear, 0, 10), -4, 0},
                      WriteCase{"degenerate range writes 0", definition(Scale::linear, 5, 5), 5, 0},
                      WriteCase{"not a number writes the minimum", definition(Scale::linear, 0, 10), notANumber, 0}};

INSTANTIATE_TEST_SUITE_P(Table, StockConversionWrite, ::testing::ValuesIn(writeCases));

// ---------------------------------------------------------------- spoken names

struct SpokenCase {
    const char* title;
    const char* group;
    const char* spoken;
};

class StockSpokenName : public ::testing::TestWithParam<SpokenCase> {};

TEST_P(StockSpokenName, AddsANumberedGroupOnce) {
    const auto& c = GetParam();
    EXPECT_EQ(StockControl::spokenNameOf(c.title, c.group), c.spoken);
}

// The group joins the title when its last word is a whole number, with or without a sign, or one
// capital letter; "Filter", "3a" and a small "a" do not count. A title that already holds the
// group stays as it is. The group is added unchanged, so the double and trailing spaces of the Bus
// case stay in the result.
const SpokenCase spokenCases[] = {SpokenCase{"Gain", "Band 3", "Gain, Band 3"},
                                           SpokenCase{"Gain", "Operator A", "Gain, Operator A"},
                                           SpokenCase{"Gain", "Filter", "Gain"},
                                           SpokenCase{"Band 3 Gain", "Band 3", "Band 3 Gain"},
                                           SpokenCase{"Level", "Send -2", "Level, Send -2"},
                                           SpokenCase{"Level", "Bus  +12 ", "Level, Bus  +12 "},
                                           SpokenCase{"Level", "Stage 3a", "Level"},
                                           SpokenCase{"Level", "Operator a", "Level"},
                                           SpokenCase{"Level", "", "Level"}};

INSTANTIATE_TEST_SUITE_P(Table, StockSpokenName, ::testing::ValuesIn(spokenCases));

// ---------------------------------------------------------------- number texts

TEST(StockFormatFixed, RoundsTiesToEvenWithAPointWhateverTheLocale) {
    // Ties go to the even last digit: 0.125 drops to 0.12, 0.375 rises to 0.38, and -1.25 becomes
    // -1.2, so the sign makes no difference.
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // 0.125 and 2.5 are exact in binary, so they are real ties; 0.15 lies just under its tie.
    for (const Case c : {Case{0.125, 2, "0.12"}, Case{0.375, 2, "0.38"}, Case{2.5, 0, "2"}, Case{3.5, 0, "4"},
                         Case{0.15, 1, "0.1"}, Case{-1.25, 1, "-1.2"}, Case{1234.5678, 3, "1234.568"},
                         Case{12.0, 0, "12"}})
        EXPECT_EQ(formatFixed(c.value, c.digits), c.text) << c.value << " at " << c.digits;
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed: a comma would show if the locale leaked in
    EXPECT_EQ(formatFixed(0.5, 1), "0.5");
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, "C");
}

// ---------------------------------------------------------------- layouts

TEST(StockCellsLayoutPlacement, SpreadsCentresOrOverflowsALine) {
    struct Case {
        std::vector<double> widths;
        double width;
        double gap;
        std::vector<double> x;
    };
    for (const Case& c : {
             // (400 − 228) / 2 = 86 lowered to 26: the 280-point group is centred 60 from the left.
             Case{{76, 76, 76}, 400, 26, {60, 162, 264}},
             // (230 − 228) / 2 = 1 raised to 4: the 236-point group starts at the edge, 6 over.
             Case{{76, 76, 76}, 230, 4, {0, 80, 160}},
             // One cell: no gap, centred.
             Case{{76}, 200, 0, {62}},
             Case{{}, 200, 0, {}},
         }) {
        // 4 and 26 are the limits of the gap. The spare width is shared between the gaps, one
        // fewer than the cells, and then held to those limits; a group wider than the line starts
        // at 0 and runs over the right edge alone.
        const auto placed = StockCellsLayout::place(c.widths, c.width, 4, 26);
        EXPECT_DOUBLE_EQ(placed.gap, c.gap) << c.width;
        EXPECT_EQ(placed.x, c.x) << c.width;
    }
}

TEST(StockRowLines, GreedyThenBalancedBreaking) {
    const std::vector<double> four(4, 100);
    // A line is a half-open range of child indices. Three children take 3 · 100 + 2 · 10 = 320 of
    // 330, so pack leaves the fourth by itself.
    EXPECT_EQ(StockRowLayout::pack(four, 330, 10), (std::vector<StockLine>{{0, 3}, {3, 4}}));
    // The same number of lines as pack needs, but evened out to 2 and 2.
    EXPECT_EQ(StockRowLayout::lines(four, 330, 10), (std::vector<StockLine>{{0, 2}, {2, 4}}));
    // 100 + 10 + 100 = 210 passes 209.5 by half a point only: it still fits.
    EXPECT_EQ(StockRowLayout::pack({100, 100}, 209.5, 10).size(), 1u);
    EXPECT_EQ(StockRowLayout::pack({100, 100}, 209.4, 10).size(), 2u);
    // A child wider than the line gets a line of its own.
    EXPECT_EQ(StockRowLayout::pack({50, 500, 50}, 300, 10), (std::vector<StockLine>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(StockRowLayout::lines({0, 0, 0}, 100, 10), (std::vector<StockLine>{{0, 3}}));
    EXPECT_TRUE(StockRowLayout::lines({}, 100, 10).empty());
}

TEST(StockRowPlacement, StretchesEachLineToTheWidthAndGivesItsHeight) {
    const std::vector<QSizeF> four{{100, 20}, {100, 30}, {100, 20}, {100, 25}};
    const auto placed = StockRowLayout::placeRow(four, QRectF(0, 0, 330, 200), 10);
    // (330 − 10) / 200 = 1.6: each child 160 wide; lines 30 and 25 high, 10 apart.
    EXPECT_EQ(placed, (std::vector<QRectF>{{0, 0, 160, 30}, {170, 0, 160, 30}, {0, 40, 160, 25}, {170, 40, 160, 25}}));
    // 30 + 10 + 25: the highest child of each line plus the gap, not the 200 of the rectangle
    // above.
    EXPECT_DOUBLE_EQ(StockRowLayout::heightOf(four, 330, 10), 65);
    // Children all 0 wide share one line, each with the line's full height.
    const auto flat = StockRowLayout::placeRow({{0, 12}, {0, 30}}, QRectF(0, 0, 100, 50), 10);
    // With a total width of 0 there is no factor to stretch by; the second child moves right by
    // the gap alone.
    EXPECT_EQ(flat, (std::vector<QRectF>{{0, 0, 0, 30}, {10, 0, 0, 30}}));
}

// ---------------------------------------------------------------- host scale

namespace {

// Runs refit until it settles for content of a fixed unscaled height.
StockEditorHost::Fit settled(StockEditorHost::Fit fit, double height) {
    // refit returns its input once nothing changes, which ends the loop; the cap of 100 passes
    // keeps a fit that swings between two states from hanging the test.
    for (int pass = 0; pass < 100; ++pass) {
        const auto next = StockEditorHost::refit(fit, height, true);
        if (next == fit) break;
        fit = next;
    }
    return fit;
}

} // namespace

TEST(StockHostRefit, ShrinksToFitNeverBelowThreeQuartersAndGrowsUnderTheCeiling) {
    using Fit = StockEditorHost::Fit;
    // A Fit holds the scale, the unscaled content height and the ceiling for growth; the second
    // argument is the room. Content of 800 in 600 gives 600 / 800 = 0.75, 700 gives 0.857, and
    // 1200 would need 0.5 but stops at 0.75.
    EXPECT_DOUBLE_EQ(settled(Fit{1, 800, 1}, 600).scale, 0.75);
    EXPECT_NEAR(settled(Fit{1, 700, 1}, 600).scale, 0.857, 0.001);
    EXPECT_DOUBLE_EQ(settled(Fit{1, 1200, 1}, 600).scale, 0.75) << "never below 0.75; the rest scrolls";
    // Room again after shrinking: 6 % per pass up to 1, never above.
    Fit grow{0.8, 500, 1};
    grow = StockEditorHost::refit(grow, 700, true);
    EXPECT_DOUBLE_EQ(grow.scale, 0.8 * 1.06);
    // From 0.848 the passes go to 0.899 and 0.953, then 1.01 is held to 1.
    EXPECT_DOUBLE_EQ(settled(grow, 700).scale, 1.0);
    // 0.9 overflowed since the last resize: growth stops just under it.
    EXPECT_DOUBLE_EQ(settled(Fit{0.85, 500, 0.9}, 700).scale, 0.895);
    // Nothing measured, no height, or scaling off: nothing changes.
    EXPECT_EQ(StockEditorHost::refit(Fit{1, 0, 1}, 600, true), (Fit{1, 0, 1}));
    EXPECT_EQ(StockEditorHost::refit(Fit{1, 800, 1}, 0, true), (Fit{1, 800, 1}));
    EXPECT_EQ(StockEditorHost::refit(Fit{1, 800, 1}, 600, false), (Fit{1, 800, 1}));
}

TEST(StockHostRefit, HeaderGapIsHalfTheSpareHeightInPoints) {
    // The gap is (room - content · scale) / 2, divided by the scale again and rounded to a whole
    // point.
    EXPECT_DOUBLE_EQ(StockEditorHost::gapFor(800, 675, 1), 63); // 62.5 rounds away from zero
    EXPECT_DOUBLE_EQ(StockEditorHost::gapFor(600, 600, 1), 0);
    // Half of one point would round up to 1, so such a small remainder is treated as none.
    EXPECT_DOUBLE_EQ(StockEditorHost::gapFor(601, 600, 1), 0) << "one point of room is no gap";
    EXPECT_DOUBLE_EQ(StockEditorHost::gapFor(600, 0, 1), 0) << "not yet measured";
    EXPECT_DOUBLE_EQ(StockEditorHost::gapFor(700, 500, 0.8), 188); // (700 − 400) · 0.5 / 0.8 = 187.5
}
