/*
 * Checks that the gain moves 1/64 per frame towards its target, keeps its place between calls, and
 * ends at exactly 0 or 1.
 */
#include "core/audio/OutputRamp.h"

#include <gtest/gtest.h>

#include <vector>

using quorl::audio::OutputRamp;

TEST(OutputRamp, FadesInEqualStepsOverSixtyFourFramesAcrossBlocks) {
    OutputRamp ramp;
    ramp.reset(false);
    ramp.setAudible(true);
    std::vector<float> l(37, 1.0f), r(37, 1.0f);
    ramp.apply(l.data(), r.data(), 37);
    EXPECT_FLOAT_EQ(l[0], 1.0f / 64);
    EXPECT_FLOAT_EQ(r[36], 37.0f / 64);
    ramp.setAudible(true);  // same target: the ramp goes on, not restarts
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    // The first call used 37 of the 64 steps, so 27 remain and index 26 reaches full gain.
    ramp.apply(l.data(), r.data(), 37);
    EXPECT_FLOAT_EQ(l[26], 1.0f);  // frame 64 of the ramp
    EXPECT_FLOAT_EQ(l[36], 1.0f);
    EXPECT_FLOAT_EQ(ramp.gain(), 1.0f);
}

TEST(OutputRamp, FadesOutToSilenceAndIgnoresNullBuffers) {
    OutputRamp ramp;
    ramp.reset(true);
    ramp.setAudible(false);
    // Without buffers the ramp stands still: the whole fade is left for the next call.
    ramp.apply(nullptr, nullptr, 64);
    EXPECT_FLOAT_EQ(ramp.gain(), 1.0f);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    ramp.apply(l.data(), r.data(), 64);
    EXPECT_FLOAT_EQ(l[31], 0.5f);
    EXPECT_EQ(l[63], 0.0f);
    EXPECT_EQ(ramp.gain(), 0.0f);
}
