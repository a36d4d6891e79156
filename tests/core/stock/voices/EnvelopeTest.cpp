#include <gtest/gtest.h>

#include <cmath>

#include "core/stock/voices/Envelope.h"

namespace quorl::stock::voices {
namespace envelope_test {

// Steps until the stage leaves `stage` and returns the number of steps taken (capped).
int stepsIn(Envelope& e, std::uint8_t stage, double a, double d, double s, double r) {
    int steps = 0;
    while (e.stage == stage && steps < 10'000'000) {
        e.step(a, d, s, r);
        ++steps;
    }
    return steps;
}

// The first k with remaining * q^k below 1e-4, q = exp(-1 / (time * 48000 / 4.6)): the one-pole
// curves cover 99 % of their distance in the set time, and end within 1e-4 of their goal.
int onePoleSteps(double time, double remaining) {
    const double q = std::exp(-1.0 / std::max(time * 48000.0 / 4.6, 1.0));
    return static_cast<int>(std::ceil(std::log(1e-4 / remaining) / std::log(q)));
}

struct TimesCase {
    double attack, decay, sustain, release;
    int attackSteps;  // attack * 48000, at least 1
};

class EnvelopeTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(EnvelopeTimes, EachStageEndsAtItsComputedFrame) {
    const auto [a, d, s, r, attackSteps] = GetParam();
    Envelope e;
    e.start();
    // The straight line sums 1/(attack·48000) per step, so rounding may take one step more.
    EXPECT_NEAR(stepsIn(e, Envelope::kAttack, a, d, s, r), attackSteps, 1);
    EXPECT_EQ(e.level, 1.0);
    EXPECT_EQ(e.stage, Envelope::kDecay);
    const int decaySteps = stepsIn(e, Envelope::kDecay, a, d, s, r);
    EXPECT_NEAR(decaySteps, onePoleSteps(d, 1.0 - s), 1);
    EXPECT_EQ(e.level, s);
    EXPECT_EQ(e.stage, Envelope::kSustain);
    e.release();
    if (s >= 1e-4) {
        EXPECT_NEAR(stepsIn(e, Envelope::kRelease, a, d, s, r), onePoleSteps(r, s), 1);
    } else {
        stepsIn(e, Envelope::kRelease, a, d, s, r);
    }
    EXPECT_EQ(e.stage, Envelope::kIdle);
    EXPECT_EQ(e.level, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Stages, EnvelopeTimes,
                         ::testing::Values(TimesCase{0.010, 0.8, 0.7, 0.6, 480}, TimesCase{0.003, 0.6, 0.0, 0.4, 144},
                                           TimesCase{0.0005, 0.005, 0.95, 0.005, 24},
                                           TimesCase{0.00001, 10.0, 0.3, 10.0, 1}));

TEST(Envelope, RetriggerRisesFromItsLevelAndSustainFollowsAtOnce) {
    Envelope e;
    EXPECT_EQ(e.step(0.01, 0.1, 0.5, 0.1), 0.0) << "idle stays at 0";
    e.release();
    EXPECT_EQ(e.stage, Envelope::kIdle) << "releasing an idle envelope leaves it idle";

    e.start();
    for (int i = 0; i < 240; ++i) e.step(0.01, 0.1, 0.5, 0.1);
    EXPECT_NEAR(e.level, 0.5, 1e-9);
    e.release();
    e.step(0.01, 0.1, 0.5, 0.1);
    const double released = e.level;
    e.start();
    EXPECT_NEAR(e.step(0.01, 0.1, 0.5, 0.1), released + 1.0 / 480.0, 1e-12) << "a retrigger keeps the level";

    while (e.stage != Envelope::kSustain) e.step(0.01, 0.1, 0.5, 0.1);
    EXPECT_EQ(e.step(0.01, 0.1, 0.25, 0.1), 0.25);
}

} // namespace envelope_test
} // namespace quorl::stock::voices
