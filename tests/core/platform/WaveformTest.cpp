/*
 * Checks the reduction of audio samples to one minimum and maximum per block of frames, for mono
 * and stereo input. A table of small cases, compared as whole point lists, covers the edge rules,
 * and a longer ramp checks where the block borders fall. An empty right channel means mono.
 */
#include "core/platform/Waveform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

using quorl::adapters::WaveformPoint;
using quorl::platform::buildWaveform;

namespace {

struct WaveformCase {
    std::string_view name;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t framesPerPoint;
    std::vector<WaveformPoint> points;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in
    // failures in place of the object's raw bytes.
    friend void PrintTo(const WaveformCase& c, std::ostream* os) { *os << c.name; }
};

class Waveform : public ::testing::TestWithParam<WaveformCase> {};

} // namespace

TEST_P(Waveform, PointsHoldMinAndMaxOfEachBlock) {
    const auto& c = GetParam();
    EXPECT_EQ(buildWaveform(c.left, c.right, c.framesPerPoint), c.points);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Waveform,
    ::testing::Values(
        // A short last block still gets its own point.
        WaveformCase{"MonoLastBlockShort", {0.1f, -0.2f, 0.3f, 0.4f, -0.5f}, {}, 2,
                     {{-0.2f, 0.1f}, {0.3f, 0.4f}, {-0.5f, -0.5f}}},
        // Stereo reads the channel mean: left 1 and right -1 count as 0.
        WaveformCase{"StereoMeanCancels", {1.0f, 0.5f}, {-1.0f, 0.1f}, 4, {{0.0f, 0.3f}}},
        // Points start at {1, -1}: values beyond ±1 only move the outer bound.
        WaveformCase{"LoudBlockKeepsInnerStart", {1.5f, 1.5f}, {}, 2, {{1.0f, 1.5f}}},
        WaveformCase{"LoudNegativeBlockKeepsInnerStart", {-1.5f, -1.5f}, {}, 2, {{-1.5f, -1.0f}}},
        WaveformCase{"ConstantBlock", {0.25f, 0.25f, 0.25f}, {}, 3, {{0.25f, 0.25f}}},
        // framesPerPoint 0 counts as 1.
        WaveformCase{"ZeroFramesPerPointIsOne", {0.5f, -0.5f}, {}, 0, {{0.5f, 0.5f}, {-0.5f, -0.5f}}},
        WaveformCase{"NoFramesNoPoints", {}, {}, 256, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 1000 frames make three full blocks of 256 and a last one of 232, starting at 3 * 256 = 768. The
// ramp rises steadily, so a block's first frame is its minimum and its last frame its maximum,
// which makes an off-by-one at a border show.
TEST(Waveform, ThousandFramesAt256GiveFourPointsTheLastCovering768To999) {
    std::vector<float> left(1000);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(i) / 1000.0f - 0.5f;
    const auto points = buildWaveform(left, {}, 256);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[3].min, left[768]);
    EXPECT_FLOAT_EQ(points[3].max, left[999]);
    EXPECT_FLOAT_EQ(points[2].max, left[767]);
}
