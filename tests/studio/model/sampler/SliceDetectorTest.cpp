#include "studio/model/devices/sampler/SliceDetector.h"

#include "studio/model/project/Waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

namespace quorl::studio {
namespace {

constexpr int B = 100; // frames per overview point

// An overview with the given levels, alternating the sign of the larger magnitude so that
// both halves of a point are read.
std::shared_ptr<WaveformPyramid> overview(const std::vector<float>& levels) {
    std::vector<WavePeak> points;
    for (std::size_t i = 0; i < levels.size(); ++i)
        points.push_back(i % 2 == 0 ? WavePeak{-levels[i] / 2, levels[i]} : WavePeak{-levels[i], levels[i] / 3});
    return std::make_shared<WaveformPyramid>(std::move(points), B);
}

// `count` points of a quiet floor with full-scale spikes at the given points.
std::vector<float> spikes(std::size_t count, std::initializer_list<std::size_t> at) {
    std::vector<float> levels(count, 0.1f);
    for (const std::size_t i : at) levels[i] = 1.0f;
    return levels;
}

using Frames = std::vector<std::int64_t>;

TEST(SliceDetector, FindsRisesMovedBackToWhereTheyBegin) {
    struct Case {
        const char* what;
        std::vector<float> levels;
        std::int64_t start, end;
        double sensitivity;
        int maximum;
        Frames slices;
    };
    // A slow rise from point 15, then a steep one that crosses half the loudest level at 22.
    std::vector<float> ramp(30, 1.0f);
    const float shape[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.02f, 0.04f, 0.06f, 0.08f, 0.1f, 0.35f, 0.6f, 0.85f};
    std::copy(std::begin(shape), std::end(shape), ramp.begin());
    // A rise of 0.3 of the loudest level, which is the span's first point.
    std::vector<float> rise(30, 0.1f);
    rise[0] = 1.0f;
    for (std::size_t i = 15; i < 30; ++i) rise[i] = 0.4f;
    std::vector<float> many(2000, 0.1f);
    for (std::size_t i = 20; i < many.size(); i += 12) many[i] = 1.0f;
    const Case cases[] = {
        // The slice starts on the last quiet point before the jump.
        {"one step", spikes(30, {10}), 0, 30 * B, 0.6, 64, {0, 9 * B}},
        {"eight points", spikes(8, {5}), 0, 8 * B, 1.0, 64, {0}},
        {"nine points", spikes(9, {7}), 0, 9 * B, 1.0, 64, {0, 6 * B}},
        {"silence", std::vector<float>(40, 0.0f), 0, 40 * B, 1.0, 64, {0}},
        // Moved back three points from the crossing, not to where the slow rise began.
        {"steady rise", ramp, 0, 30 * B, 0.0, 64, {0, 19 * B}},
        {"small rise, sensitivity 0", rise, 0, 30 * B, 0.0, 64, {0}},
        {"small rise, sensitivity 1", rise, 0, 30 * B, 1.0, 64, {0, 14 * B}},
        {"small rise, sensitivity above 1", rise, 0, 30 * B, 5.0, 64, {0, 14 * B}},
        {"small rise, negative sensitivity", rise, 0, 30 * B, -1.0, 64, {0}},
        {"small rise, NaN sensitivity", rise, 0, 30 * B, std::nan(""), 64, {0}},
        // The second spike is within 12 points of the first hit.
        {"two rises eight apart", spikes(40, {10, 18}), 0, 40 * B, 0.6, 64, {0, 9 * B}},
        {"two rises twelve apart", spikes(40, {10, 22}), 0, 40 * B, 0.6, 64, {0, 9 * B, 21 * B}},
        // A hit too near the start is dropped but still holds off the next 11 points.
        {"hit by the start", spikes(40, {3, 10, 15}), 0, 40 * B, 0.6, 64, {0, 14 * B}},
        // The range starts inside a point; the points after the end are not read.
        {"inner range", spikes(60, {20, 40}), 5 * B + 7, 35 * B, 0.6, 64, {5 * B + 7, 19 * B}},
        {"end past the overview", spikes(30, {10}), 0, 1000 * B, 0.6, 64, {0, 9 * B}},
        {"end before start", spikes(30, {10}), 20 * B, 10 * B, 0.6, 64, {20 * B}},
        {"maximum of three", many, 0, 2000 * B, 0.6, 3, {0, 19 * B, 31 * B}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliceDetector::transients(overview(c.levels), c.start, c.end, c.sensitivity, c.maximum), c.slices)
            << c.what;
    EXPECT_EQ(SliceDetector::transients(nullptr, 300, 9000, 0.6, 64), Frames{300});
    EXPECT_EQ(SliceDetector::transients(overview(many), 0, 2000 * B, 0.6, 64).size(), 64u);
}

TEST(SliceDetector, EqualSlicesAscendFromTheStart) {
    struct Case {
        const char* what;
        std::int64_t start, end;
        int count;
        Frames slices;
    };
    const Case cases[] = {
        {"four", 0, 1000, 4, {0, 250, 500, 750}},
        {"three, remainders dropped", 0, 1000, 3, {0, 333, 666}},
        {"offset", 100, 400, 3, {100, 200, 300}},
        {"count 1", 0, 1000, 1, {0}},
        {"count 0", 0, 1000, 0, {0}},
        {"negative count", 0, 1000, -5, {0}},
        {"empty range", 500, 500, 4, {500}},
        {"reversed range", 1000, 0, 4, {1000}},
    };
    for (const Case& c : cases) EXPECT_EQ(SliceDetector::equal(c.start, c.end, c.count), c.slices) << c.what;
    const Frames many = SliceDetector::equal(0, 6400, 100);
    ASSERT_EQ(many.size(), 64u);
    EXPECT_EQ(many[1], 100);
    // A span as wide as 64-bit frames allow still ascends.
    const Frames wide = SliceDetector::equal(0, INT64_MAX, 64);
    EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end()));
    EXPECT_GT(wide.back(), wide[62]);
}

} // namespace
} // namespace quorl::studio
