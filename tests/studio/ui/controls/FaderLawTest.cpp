/*
 * Checks the fader's gain law in both directions, its decibel labels, and the drag gesture built
 * on it. A gesture takes a start gain, turns each total drag distance into a position on the law
 * and reads the gain back, so the drag results rest on the same points as the tables. Gains run
 * from -144 to +6 dB, positions from 0 to 1.
 */
#include <gtest/gtest.h>

#include "studio/model/values/FaderLaw.h"

#include <cmath>
#include <limits>

namespace {

using namespace quorl::studio;

// NaN fails every ordered comparison, so a plain clamp can let it through; the law must treat it
// as silence.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FaderLaw, PositionsOfGains) {
    const std::pair<double, double> cases[] = {
        {0, 0.8},   {-6, 0.68}, {-60, 0.04}, {-100, 0.04 * 44.0 / 84.0}, {-144, 0}, {-200, 0},
        {6, 1},     {12, 1},    {nan, 0},    {-40, 0.2},                 {-10, 0.6}, {3, 0.9},
    };
    for (auto [db, position] : cases) EXPECT_NEAR(FaderLaw::position(db), position, 1e-9) << db;
    EXPECT_NEAR(FaderLaw::position(-100), 0.020952, 1e-6);
}

TEST(FaderLaw, GainsOfPositions) {
    // 0.5 lies between 0.42 (-20 dB) and 0.6 (-10 dB): 0.08 / 0.18 of those 10 dB above -20.
    const std::pair<double, double> cases[] = {
        {0.5, -20 + 0.08 / 0.18 * 10}, {0.9, 3}, {0.1, -52.5}, {0, -144}, {-0.1, -144}, {1.3, 6}, {nan, -144},
        {0.8, 0},                      {0.04, -60},
    };
    for (auto [position, db] : cases) EXPECT_NEAR(FaderLaw::db(position), db, 1e-9) << position;
    EXPECT_NEAR(FaderLaw::db(0.5), -15.556, 1e-3);
}

TEST(FaderLaw, RoundTripForEveryTenthOfADecibel) {
    for (int tenths = -1440; tenths <= 60; ++tenths) {
        const double g = tenths / 10.0;
        ASSERT_NEAR(FaderLaw::db(FaderLaw::position(g)), g, 1e-9) << g;
    }
}

TEST(FaderLaw, Labels) {
    // Rounding comes before the choice of text: -59.95 becomes -60.0 and reads as minus infinity,
    // and -0.04 becomes a zero without a sign. Ties go away from zero.
    const std::pair<double, const char*> cases[] = {
        {-59.95, "\u2212\u221E"}, {-59.94, "\u221259.9"}, {-0.04, "0.0"},  {0.04, "0.0"},
        {0.05, "+0.1"},           {-0.05, "\u22120.1"},    {-3.25, "\u22123.3"}, {6, "+6.0"},
        {-200, "\u2212\u221E"},   {nan, "\u2212\u221E"},   {-12.5, "\u221212.5"}, {0, "0.0"},
    };
    for (auto [db, text] : cases) EXPECT_EQ(FaderLaw::label(db), text) << db;
}

TEST(FaderGesture, TravelIsTheHeightLessTheCapButAtLeastOnePoint) {
    EXPECT_EQ(FaderGesture::travelFor(222), 200);
    EXPECT_EQ(FaderGesture::travelFor(23), 1);
    EXPECT_EQ(FaderGesture::travelFor(10), 1);
}

TEST(FaderGesture, DragsMoveAlongTheLawToOneDecimal) {
    // Shift divides the drag by five: 0.8 + 0.02 gives 0.6 dB. Option gives 0 dB whatever the
    // distance.
    struct Case {
        double start, dy;
        bool shift, option;
        double previewed;
    };
    // Travel 200 points: 20 points is a tenth of the travel, 0.8 → 0.9 is +3 dB.
    const Case cases[] = {
        {0, 20, false, false, 3.0},  {0, 20, true, false, 0.6},      {0, 500, false, false, 6.0},
        {0, -500, false, false, -144}, {-12, 35, false, true, 0},    {0, 0, false, false, 0},
    };
    for (const auto& c : cases) {
        FaderGesture gesture;
        gesture.began(c.start);
        EXPECT_EQ(gesture.dragValue, c.start);
        EXPECT_DOUBLE_EQ(gesture.changed(c.dy, 200, c.shift, c.option), c.previewed) << c.dy;
        EXPECT_EQ(gesture.ended(), c.previewed);
        EXPECT_FALSE(gesture.dragValue.has_value());
    }
}

TEST(FaderGesture, LettingGoOfOptionReturnsToTheTravel) {
    FaderGesture gesture;
    gesture.began(0);
    EXPECT_EQ(gesture.changed(20, 200, false, true), 0);
    EXPECT_EQ(gesture.changed(20, 200, false, false), 3.0);
}

} // namespace
