/*
 * Checks the knob's tapers, the drag gesture on top of them, and the sampler's text for notes,
 * times and semitones. A taper maps a value in a range to a travel from 0 to 1 and back; the
 * gesture stores the travel at the press, adds the drag to it and converts the sum to a value.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/knob/KnobTaper.h"
#include "studio/ui/controls/knob/SamplerFormat.h"

#include <cmath>
#include <limits>

namespace {

using namespace quorl::studio;

struct TaperCase {
    KnobTaper taper;
    KnobRange range;
    double value, travel;
};

TEST(KnobTaper, TravelAndValueAreInverseInsideTheRange) {
    // Log travel is the logarithm of the ratio to the low end: 2000 / 20 is 100, two thirds of the
    // three decades up to 20000. Quadratic squares the travel: 0.5 * 0.5 * 100 is 25.
    const TaperCase cases[] = {
        {KnobTaper::linear, {0, 1}, 0.25, 0.25},
        {KnobTaper::linear, {-12, 12}, 0, 0.5},
        {KnobTaper::log, {20, 20000}, 20 * std::sqrt(1000.0), 0.5},
        {KnobTaper::log, {20, 20000}, 2000, 2.0 / 3.0},
        {KnobTaper::quadratic, {0, 100}, 25, 0.5},
        {KnobTaper::quadratic, {0, 100}, 100, 1},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(knobTravel(c.value, c.range, c.taper), c.travel, 1e-12) << c.value;
        EXPECT_NEAR(knobValueAtTravel(c.travel, c.range, c.taper), c.value, 1e-9) << c.travel;
    }
    EXPECT_NEAR(knobValueAtTravel(0.5, {20, 20000}, KnobTaper::log), 632.46, 0.01);
}

TEST(KnobTaper, OutsideValuesAndTravelsArePinned) {
    for (auto taper : {KnobTaper::linear, KnobTaper::log, KnobTaper::quadratic}) {
        // The low end is above zero because the log taper divides by it. NaN lands on that end in
        // both directions.
        const KnobRange range{10, 1000};
        EXPECT_EQ(knobTravel(5, range, taper), 0);
        EXPECT_EQ(knobTravel(std::numeric_limits<double>::quiet_NaN(), range, taper), 0);
        EXPECT_EQ(knobTravel(5000, range, taper), 1);
        EXPECT_DOUBLE_EQ(knobValueAtTravel(-0.5, range, taper), 10);
        EXPECT_DOUBLE_EQ(knobValueAtTravel(std::numeric_limits<double>::quiet_NaN(), range, taper), 10);
        EXPECT_DOUBLE_EQ(knobValueAtTravel(1.5, range, taper), 1000);
    }
}

TEST(KnobGesture, ValuesComeFromTheStartAndTheWholeTravel) {
    struct Case {
        double dx, dy;
        bool shift;
        double value;
    };
    // 160 points make a full travel, and dx and dy add up: 80 points give 0.25 + 0.5. Shift leaves
    // 0.15 of that, 0.25 + 0.075.
    const Case cases[] = {{0, 80, false, 0.75}, {80, 80, false, 1}, {0, 80, true, 0.325}, {0, -500, false, 0}};
    for (const auto& c : cases) {
        KnobGesture gesture;
        gesture.began(0.25, {0, 1}, KnobTaper::linear);
        EXPECT_TRUE(gesture.dragging);
        EXPECT_DOUBLE_EQ(gesture.changed(c.dx, c.dy, c.shift, {0, 1}, KnobTaper::linear), c.value);
        gesture.ended();
        EXPECT_FALSE(gesture.startTravel.has_value());
    }
    // Shift pressed in mid-drag rescales the whole travel since the press.
    KnobGesture gesture;
    gesture.began(0.25, {0, 1}, KnobTaper::linear);
    EXPECT_DOUBLE_EQ(gesture.changed(0, 80, false, {0, 1}, KnobTaper::linear), 0.75);
    EXPECT_DOUBLE_EQ(gesture.changed(0, 80, true, {0, 1}, KnobTaper::linear), 0.325);
    // Past the end and back: the overshoot is undone before the value leaves the end.
    EXPECT_DOUBLE_EQ(gesture.changed(0, 200, false, {0, 1}, KnobTaper::linear), 1);
    EXPECT_DOUBLE_EQ(gesture.changed(0, 160, false, {0, 1}, KnobTaper::linear), 1);
    // 100 points are 0.625 of the travel, and 0.25 + 0.625 is 0.875; the value leaves the end
    // below 120 points.
    EXPECT_DOUBLE_EQ(gesture.changed(0, 100, false, {0, 1}, KnobTaper::linear), 0.875);
}

TEST(SamplerFormat, Notes) {
    // The octave is pitch / 12 - 1, so 11 is still B-1 and 12 starts octave 0.
    const std::pair<int, const char*> cases[] = {
        {60, "C4"}, {61, "C\u266F4"}, {0, "C-1"}, {127, "G9"}, {69, "A4"}, {70, "A\u266F4"}, {11, "B-1"}, {12, "C0"},
    };
    for (auto [pitch, text] : cases) EXPECT_EQ(SamplerFormat::note(pitch), text) << pitch;
    ASSERT_EQ(SamplerFormat::noteNames.size(), 12u);
}

TEST(SamplerFormat, Seconds) {
    // The unit is picked before rounding: 0.9996 is under a second and so reads 1000 ms.
    const std::pair<double, const char*> cases[] = {
        {0.25, "250 ms"}, {1.5, "1.50 s"}, {0.9996, "1000 ms"}, {1, "1.00 s"}, {0, "0 ms"}, {12.345678, "12.35 s"},
    };
    for (auto [x, text] : cases) EXPECT_EQ(SamplerFormat::seconds(x), text) << x;
}

TEST(SamplerFormat, SignedSemitonesWithTheHyphenMinus) {
    // Rounding to hundredths decides both sign and decimals: 1.996 becomes a whole 2, and -0.001
    // becomes a zero, which takes a plus.
    const std::pair<double, const char*> cases[] = {
        {12, "+12 st"},      {-7, "-7 st"},        {0, "+0 st"},    {0.5, "+0.50 st"}, {1.996, "+2 st"},
        {1.994, "+1.99 st"}, {-0.001, "+0 st"},    {-0.5, "-0.50 st"}, {-24, "-24 st"},
    };
    for (auto [x, text] : cases) EXPECT_EQ(SamplerFormat::semitones(x), text) << x;
}

} // namespace
