#include "core/media/Waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

using quorl::media::WaveformPoint;
using quorl::media::appendWaveform;
using quorl::media::buildWaveform;

namespace {

struct WaveformCase {
    std::string_view name;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t framesPerPoint;
    std::vector<WaveformPoint> points;
    friend void PrintTo(const WaveformCase& c, std::ostream* os) { *os << c.name; }
};

class Waveform : public ::testing::TestWithParam<WaveformCase> {};

// The points as bit patterns, so a -0 is told from a +0 and NaN from anything.
std::vector<std::uint32_t> bits(const std::vector<WaveformPoint>& points) {
    std::vector<std::uint32_t> out;
    for (const auto& point : points) {
        out.push_back(std::bit_cast<std::uint32_t>(point.min));
        out.push_back(std::bit_cast<std::uint32_t>(point.max));
    }
    return out;
}

// The overview's rule read plainly: frame after frame, a bound moved only by a strictly
// smaller or larger value.
std::vector<WaveformPoint> plainScan(const std::vector<float>& left, const std::vector<float>& right,
                                     std::size_t per) {
    std::vector<WaveformPoint> points;
    for (std::size_t start = 0; start < left.size(); start += per) {
        WaveformPoint point{1.0f, -1.0f};
        for (std::size_t i = start; i < std::min(start + per, left.size()); ++i) {
            const float v = right.empty() ? left[i] : (left[i] + right[i]) * 0.5f;
            if (v < point.min) point.min = v;
            if (v > point.max) point.max = v;
        }
        points.push_back(point);
    }
    return points;
}

// 3000 frames in three stretches: anything (NaN, both zeros, values past ±1), then nothing
// below zero and nothing above it, so that blocks whose bound is a tie of +0 and -0 occur
// in both orders.
std::vector<float> awkwardFrames(unsigned seed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> palettes = {{0.25f, -0.75f, 0.0f, -0.0f, nan, 1.5f, -1.5f, 0.5f},
                                                      {0.0f, -0.0f, 0.5f, nan},
                                                      {-0.0f, 0.0f, -0.5f, nan}};
    std::vector<float> frames;
    for (const auto& palette : palettes)
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            frames.push_back(palette[(seed >> 16) % palette.size()]);
        }
    return frames;
}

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

TEST(Waveform, ThousandFramesAt256GiveFourPointsTheLastCovering768To999) {
    std::vector<float> left(1000);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(i) / 1000.0f - 0.5f;
    const auto points = buildWaveform(left, {}, 256);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[3].min, left[768]);
    EXPECT_FLOAT_EQ(points[3].max, left[999]);
    EXPECT_FLOAT_EQ(points[2].max, left[767]);
}

TEST(Waveform, LongBlocksGiveWhatAPlainScanGivesBitForBit) {
    for (const bool stereo : {false, true})
        for (const std::size_t per : {256u, 100u, 17u, 1u}) {
            const std::vector<float> left = awkwardFrames(1);
            // Stereo zeros of one sign come from both channels holding it.
            const std::vector<float> right = stereo ? left : std::vector<float>{};
            EXPECT_EQ(bits(buildWaveform(left, right, per)), bits(plainScan(left, right, per)))
                << (stereo ? "stereo" : "mono") << " at " << per;
        }
}

TEST(Waveform, PointsMadeAsFramesArriveAreTheWholeOverview) {
    const std::vector<float> left = awkwardFrames(7);
    const std::vector<float> right = awkwardFrames(8);
    for (const bool stereo : {false, true}) {
        std::vector<WaveformPoint> points;
        std::size_t from = 0;
        std::size_t arrived = 0;
        for (const std::size_t part : {1u, 300u, 511u, 257u, 0u, 1024u, 700u, 207u}) {
            arrived += part;
            ASSERT_LE(arrived, left.size());
            from = appendWaveform(points, std::span(left).first(arrived),
                                  stereo ? std::span(right).first(arrived) : std::span<const float>{}, from, 256,
                                  arrived == left.size());
        }
        ASSERT_EQ(arrived, left.size());
        EXPECT_EQ(from, left.size());
        EXPECT_EQ(bits(points), bits(buildWaveform(left, stereo ? right : std::vector<float>{}, 256)));
    }
}
