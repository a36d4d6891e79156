/*
 * Checks the conversion from decibels to linear gain, then the in-place scaling of a stereo block.
 * The second part depends on call order: each block ends on the target set before it, and the next
 * ramp starts from there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/instrument/TrimProcessor.h"

namespace {

using quorl::instrument::TrimProcessor;

TEST(TrimProcessor, CommittedGainIsCappedAndNeverSilent) {
    struct Case {
        double db;
        float gain;
    };
    const Case cases[] = {
        {0.0, 1.0f},
        {-6.0, static_cast<float>(std::pow(10.0, -0.3))},
        {30.0, static_cast<float>(std::pow(10.0, 24.0 / 20.0))},
        {-144.0, TrimProcessor::kFloorGain},
        {-200.0, TrimProcessor::kFloorGain},  // 10^(-7.2), not 0
        {std::numeric_limits<double>::quiet_NaN(), TrimProcessor::kFloorGain},
    };
    // The tolerance scales with the expected gain. A fixed 1e-6 would accept 0 for the floor,
    // which is only about 6.3e-8.
    for (const Case& c : cases) EXPECT_NEAR(TrimProcessor::gainForDb(c.db), c.gain, c.gain * 1e-6) << c.db << " dB";
    EXPECT_GT(TrimProcessor::gainForDb(-1e9), 0.0f);
}

TEST(TrimProcessor, FirstBlockPlaysAtTheTargetAndLaterChangesRampAcrossOneBlock) {
    TrimProcessor trim;
    trim.setTargetGain(0.5f);
    std::vector<float> l(4, 1.0f), r(4, 2.0f);
    trim.process({}, l.data(), r.data(), 4);
    EXPECT_EQ(l, std::vector<float>(4, 0.5f)) << "a new trim does not swell up from unity";
    EXPECT_EQ(r, std::vector<float>(4, 1.0f));

    trim.setTargetGain(1.0f);
    l.assign(4, 1.0f);
    r.assign(4, 1.0f);
    trim.process({}, l.data(), r.data(), 4);
    // The step is (1.0 - 0.5) / 4 = 0.125 and is added before the first frame is scaled, so frame
    // 0 is already at 0.625 and the last frame lands exactly on the target.
    EXPECT_FLOAT_EQ(l[0], 0.625f);
    EXPECT_FLOAT_EQ(l[1], 0.75f);
    EXPECT_FLOAT_EQ(l[2], 0.875f);
    EXPECT_EQ(l[3], 1.0f);
    EXPECT_EQ(trim.currentGain(), 1.0f);

    // A block of no frames changes nothing, not even the priming.
    TrimProcessor fresh;
    fresh.process({}, l.data(), r.data(), 0);
    fresh.setTargetGain(0.25f);
    l.assign(1, 1.0f);
    fresh.process({}, l.data(), r.data(), 1);
    EXPECT_EQ(l[0], 0.25f);
}

} // namespace
