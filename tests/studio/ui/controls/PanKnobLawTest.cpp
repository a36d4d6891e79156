/*
 * Checks the pan label and the pan drag. A pan from -1 to 1 is shown as a whole percent with its
 * side, and a drag adds its horizontal and vertical travel to the starting pan.
 */
#include <gtest/gtest.h>

#include "studio/model/values/PanLaw.h"

namespace {

using namespace quorl::studio;

TEST(PanLabel, WholePercentsWithTheSideOrC) {
    const std::pair<double, const char*> cases[] = {
        {0, "C"},       {0.004, "C"},    {-0.004, "C"},   {0.005, "R1"},   {-0.005, "L1"},   {-0.255, "L26"},
        {0.333, "R33"}, {0.9949, "R99"}, {0.995, "R100"}, {-1, "L100"},    {1, "R100"},      {-0.3, "L30"},
    };
    // Halves round away from the centre: -0.255 reads L26, and 0.995 already reads R100.
    for (auto [pan, text] : cases) EXPECT_EQ(panLabel(pan), text) << pan;
}

TEST(PanGesture, BothDirectionsAddUpWithADeadZoneAndPins) {
    struct Case {
        double start, dx, dy;
        bool shift;
        double previewed;
    };
    const Case cases[] = {
        {0, 0, 60, false, 0.5},    {0, 0, 60, true, 0.1},     {0, 60, -60, false, 0},
        {0, 0, 1.5, false, 0},     {0, 0, 3, false, 0.03},    {0.5, 0, -240, false, -1},
        {0.5, 0, -1000, false, -1}, {0, 500, 0, false, 1},    {0.3, 0, -35, false, 0.0},
        {0, 0, -2.5, false, -0.02},
    };
    for (const auto& c : cases) {
        PanGesture gesture;
        gesture.began(c.start);
        // 120 points are worth a pan of 1, or 600 with shift, and results are rounded to
        // hundredths. The dead zone lies around the centre and not around the start: 0.3 - 35/120
        // is 0.008 and lands on 0.
        EXPECT_DOUBLE_EQ(gesture.changed(c.dx, c.dy, c.shift), c.previewed) << c.start << " " << c.dx << " " << c.dy;
        EXPECT_EQ(gesture.ended(), c.previewed);
    }
}

} // namespace
