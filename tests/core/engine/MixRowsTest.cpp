#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/engine/MixRows.h"

namespace {

// Rows of mixed magnitudes, so that adding them in any other order, one of them twice or
// one not at all changes the bits; ranges that start and end off the vectors' edges. Every
// frame in the range must hold the sums added row by row, and every frame outside it stay.
TEST(MixRows, AddsEveryRowFrameByFrameInRowOrderWithinTheRangeOnly) {
    constexpr std::uint32_t kFrames = 700;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> power(-12, 12);
    auto value = [&] { return std::ldexp(unit(random), power(random)); };
    struct Range {
        std::uint32_t from, to;
    };
    for (const std::uint32_t count : {0u, 1u, 2u, 3u, 16u, 17u, 64u}) {
        std::vector<std::vector<float>> rows(count, std::vector<float>(kFrames));
        std::vector<const float*> pointers;
        for (auto& row : rows) {
            for (float& v : row) v = value();
            pointers.push_back(row.data());
        }
        for (const Range range : {Range{0, 0}, Range{0, 7}, Range{3, 64}, Range{5, 133}, Range{0, 512},
                                  Range{64, 128}, Range{17, kFrames}}) {
            std::vector<float> mix(kFrames);
            for (float& v : mix) v = value();
            std::vector<float> expected = mix;
            for (std::uint32_t r = 0; r < count; ++r)
                for (std::uint32_t k = range.from; k < range.to; ++k) expected[k] += rows[r][k];
            quorl::engine::detail::addRowsInto(mix.data(), pointers.data(), count, range.from, range.to);
            EXPECT_EQ(std::memcmp(mix.data(), expected.data(), kFrames * sizeof(float)), 0)
                << count << " rows, frames " << range.from << " to " << range.to;
        }
    }
}

} // namespace
