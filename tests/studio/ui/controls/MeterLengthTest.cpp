/*
 * Checks the arithmetic that turns a linear level into a meter's length. The level becomes a
 * fraction of the bar, and that fraction gives both the lit length, rounded to device pixels, and
 * the hot flag. One table takes each level through all three steps; two further tests pin the edge
 * of the hot zone and the fallback for an unusable scale.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/meters/MeterLength.h"

#include <cmath>
#include <limits>

namespace {

using namespace quorl::studio;

struct LengthCase {
    float level;
    double fraction;
    // Lit lengths of a 100-point and a 37-point meter at scales 1 and 2.
    double lit100At1, lit100At2, lit37At1, lit37At2;
    bool hot;
};

class MeterLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MeterLengths, FractionLitLengthOnDevicePixelsAndHotZone) {
    const LengthCase c = GetParam();
    const double f = MeterLength::fraction(c.level);
    // The table's fractions are rounded decimals, hence the tolerance; lit lengths are whole
    // device pixels divided by the scale and can be compared as equal.
    EXPECT_NEAR(f, c.fraction, 1e-6);
    EXPECT_DOUBLE_EQ(MeterLength::lit(f, 100, 1), c.lit100At1);
    EXPECT_DOUBLE_EQ(MeterLength::lit(f, 100, 2), c.lit100At2);
    // For level 0.5, 0.8178697 of 37 points is 30.26, so 30 at scale 1; at scale 2 it is 60.52
    // device pixels, rounded to 61 and given as 30.5.
    EXPECT_DOUBLE_EQ(MeterLength::lit(f, 37, 1), c.lit37At1);
    EXPECT_DOUBLE_EQ(MeterLength::lit(f, 37, 2), c.lit37At2);
    EXPECT_EQ(MeterLength::hot(f), c.hot);
}

// f = (20·log10(level) + 60) / 66, clamped to 0…1; lit = round(s·f·L) / s.
INSTANTIATE_TEST_SUITE_P(Levels, MeterLengths, ::testing::Values(
    LengthCase{0.0f, 0, 0, 0, 0, 0, false},
    LengthCase{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, false},
    LengthCase{-0.5f, 0, 0, 0, 0, 0, false},
    LengthCase{0.0005f, 0, 0, 0, 0, 0, false},                   // below −60 dBFS
    LengthCase{0.001f, 0, 0, 0, 0, 0, false},                    // −60 dBFS exactly
    LengthCase{0.01f, 20.0 / 66, 30, 30.5, 11, 11, false},
    LengthCase{0.1f, 40.0 / 66, 61, 60.5, 22, 22.5, false},
    LengthCase{0.5f, 0.8178697, 82, 82, 30, 30.5, false},        // 82 points on a 100-point bar at scale 2
    LengthCase{1.0f, 10.0 / 11, 91, 91, 34, 33.5, false},        // 0 dBFS at 10/11
    LengthCase{1.1f, 0.9216342, 92, 92, 34, 34, false},          // +0.83 dBFS: not yet hot
    LengthCase{1.2f, 0.9330852, 93, 93.5, 35, 34.5, true},       // +1.58 dBFS: hot
    LengthCase{2.0f, 1, 100, 100, 37, 37, true},
    LengthCase{std::numeric_limits<float>::infinity(), 1, 100, 100, 37, 37, true}));

TEST(MeterLengths, TheHotZoneStartsAboveAboutOnePointOneSevenTwo) {
    // The two levels give fractions of about 0.92998 and 0.93003, so the limit lies between them.
    EXPECT_FALSE(MeterLength::hot(MeterLength::fraction(1.172f)));
    EXPECT_TRUE(MeterLength::hot(MeterLength::fraction(1.1725f)));
}

TEST(MeterLengths, AScaleThatIsNoPositiveNumberCountsAsOne) {
    for (double scale : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_DOUBLE_EQ(MeterLength::lit(0.5, 37, scale), 19) << scale; // round(18.5) away from zero
}

} // namespace
