/*
 * Checks three building blocks of the effects without a device around them: the ring that stores
 * delayed samples, the second-order filter section and the random generator. The ring is filled
 * with ramps, so the expected value follows from the delay alone. The filters are measured on
 * their coefficients first, then by running samples through a section.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/XorShift32.h"

namespace quorl::stock::dsp {
namespace {

TEST(DelayLine, ReadsWholeAndFractionalDelaysOnTheCatmullRomCurve) {
    DelayLine line(64);
    for (int i = 0; i < 40; ++i) line.push(static_cast<float>(i));
    EXPECT_EQ(line.read(1.0), 39.0f);  // the newest sample
    EXPECT_EQ(line.read(5.0), 35.0f);
    // The curve needs a neighbour on each side of the pair 39 and 38. Nothing is newer than delay
    // 1, so 39 serves twice: (-39 + 9*39 + 9*38 - 37) / 16 = 38.5625.
    EXPECT_FLOAT_EQ(line.read(1.5), 38.5625f);
    EXPECT_FLOAT_EQ(line.read(10.25), 29.75f);
    // Outside [1, capacity - 4] the delay is held at the bounds; not a number reads delay 1.
    EXPECT_EQ(line.read(0.0), line.read(1.0));
    EXPECT_EQ(line.read(1e9), line.read(60.0));
    EXPECT_EQ(line.read(std::nan("")), line.read(1.0));
}

TEST(DelayLine, WrapsItsRingAndClearsWithoutMovingTheWritePosition) {
    DelayLine line(10);  // rounded up to 16
    EXPECT_EQ(line.capacity(), 16u);
    for (int i = 0; i < 100; ++i) line.push(static_cast<float>(i));
    // The newest sample, 99, is at delay 1, so delay 3 is 97.
    EXPECT_EQ(line.read(3.0), 97.0f);
    const auto position = line.position();
    line.clear();
    EXPECT_EQ(line.position(), position);
    EXPECT_EQ(line.read(3.0), 0.0f);
    line.allocate(1024);
    EXPECT_EQ(line.capacity(), 1024u);
    EXPECT_EQ(line.position(), 0u);
    EXPECT_EQ(DelayLine().capacity(), 8u);
}

TEST(Biquad, CutFiltersPassTheirBandAndHalveThePowerAtTheCorner) {
    const auto gainAt = [](const Coefficients& c, double hz) {
        return magnitude(c, 2.0 * std::numbers::pi * hz / 48000.0);
    };
    const Coefficients low = cutLowPass(9000.0);
    const Coefficients high = cutHighPass(120.0);
    EXPECT_NEAR(gainAt(low, 9000.0), std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(gainAt(high, 120.0), std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(gainAt(low, 20.0), 1.0, 1e-6);
    EXPECT_NEAR(gainAt(high, 20000.0), 1.0, 1e-3);
    // The frequency is held within 5..23520 Hz.
    EXPECT_EQ(cutLowPass(1e9), cutLowPass(23520.0));
    EXPECT_EQ(cutHighPass(-3.0), cutHighPass(5.0));

    Biquad section;
    section.coefficients = low;
    double last = 0.0;
    // A tenth of a second of constant input at 48 kHz lets the start-up transient die away.
    for (int i = 0; i < 4800; ++i) last = section.process(1.0);
    EXPECT_NEAR(last, 1.0, 1e-9);  // unity at DC
    section.clear();
    EXPECT_EQ(section.s1, 0.0);
    EXPECT_EQ(section.s2, 0.0);
}

TEST(XorShift32, FollowsTheThirteenSeventeenFiveSequence) {
    XorShift32 random{1};
    // From 1, the shift by 13 gives 8193, the shift by 17 changes nothing and the shift by 5 gives
    // 8193 ^ 262176 = 270369.
    EXPECT_EQ(random.next(), 270369u);
    EXPECT_EQ(random.next(), 67634689u);
}

} // namespace
} // namespace quorl::stock::dsp
