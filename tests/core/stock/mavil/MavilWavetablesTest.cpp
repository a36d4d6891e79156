#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "core/stock/mavil/Tables.h"
#include "core/stretch/RealFft.h"

namespace quorl::stock::mavil {
namespace {

// The transform build must give the direct sum's tables: a sample of analog shapes (every
// fourth, so each basic spectrum and blends between them) and spectral frames, every level.
TEST(MavilWavetables, TheTransformBuildMatchesTheDirectHarmonicSum) {
    const Tables& t = tables();
    std::vector<float> reference(kTableStride);
    double worst = 0.0;
    const auto compare = [&](const Series& series, const float* level0) {
        for (std::size_t l = 0; l < kTableLevels; ++l) {
            sumLevel(series, std::max<std::size_t>(kTableHarmonics >> l, 1), reference.data());
            const float* built = level0 + l * kTableStride;
            for (std::size_t k = 0; k < kTableStride; ++k)
                worst = std::max(worst, std::fabs(static_cast<double>(built[k]) - reference[k]));
        }
    };
    for (std::size_t shape = 0; shape < kAnalogShapes; shape += 4) compare(analogSeries(shape), t.analogLevel(shape, 0));
    for (std::size_t row : {0u, 5u, 10u, 15u})
        for (std::size_t frame : {0u, 2u, 4u}) compare(spectralSeries(row, frame), t.spectralLevel(row, frame, 0));
    EXPECT_LT(worst, 1e-6);
}

TEST(MavilWavetables, EveryLevelHasItsGuardSampleAndThePeakOne) {
    const Tables& t = tables();
    ASSERT_EQ(t.analog.size(), 676170u);
    ASSERT_EQ(t.spectral.size(), 1639200u);
    ASSERT_EQ(t.sine.size(), 2049u);
    for (const std::vector<float>* set : {&t.analog, &t.spectral}) {
        for (std::size_t start = 0; start < set->size(); start += kTableStride) {
            const float* level = set->data() + start;
            ASSERT_EQ(level[kTableSize], level[0]) << start;
            float largest = 0.0f;
            for (std::size_t k = 0; k < kTableSize; ++k) largest = std::max(largest, std::fabs(level[k]));
            ASSERT_NEAR(largest, 1.0f, 1e-6f) << start;
        }
    }
    for (std::size_t k = 0; k < kTableSize; k += 128)
        EXPECT_NEAR(t.sine[k], std::sin(2.0 * std::numbers::pi * static_cast<double>(k) / 2048.0), 1e-7);
    EXPECT_EQ(t.sine[kTableSize], t.sine[0]);
}

// Harmonic magnitudes of one level, relative to the fundamental.
std::vector<double> harmonics(const float* level) {
    stretch::RealFft fft(kTableSize);
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(level, bins.data());
    std::vector<double> out(bins.size());
    for (std::size_t n = 0; n < bins.size(); ++n) out[n] = std::abs(bins[n]) / std::abs(bins[1]);
    return out;
}

TEST(MavilWavetables, ShapesHoldTheirSpectra) {
    const Tables& t = tables();
    // Level 9 keeps the fundamental alone, whatever the table.
    for (const float* level : {t.analogLevel(0, 9), t.analogLevel(16, 9), t.analogLevel(29, 9), t.spectralLevel(11, 3, 9)}) {
        const std::vector<double> h = harmonics(level);
        for (std::size_t n = 2; n < h.size(); ++n) ASSERT_LT(h[n], 1e-5) << n;
    }
    // Shape 0 is a sine; shape 16 a saw, harmonics falling as 1/n up to the level's limit.
    const std::vector<double> sine = harmonics(t.analogLevel(0, 0));
    for (std::size_t n = 2; n < 600; ++n) ASSERT_LT(sine[n], 1e-5) << n;
    const std::vector<double> saw = harmonics(t.analogLevel(16, 2));
    for (std::size_t n : {2u, 3u, 17u, 128u}) EXPECT_NEAR(saw[n], 1.0 / static_cast<double>(n), 1e-5) << n;
    EXPECT_LT(saw[129], 1e-5);
    // Shape 24 is the square: odd harmonics only, its Gibbs overshoot normalised to 1, so the
    // flat middle of each half sits below 1.
    const float* square = t.analogLevel(24, 0);
    const std::vector<double> sq = harmonics(square);
    for (std::size_t n : {2u, 4u, 100u}) EXPECT_LT(sq[n], 1e-5) << n;
    EXPECT_NEAR(sq[3], 1.0 / 3.0, 1e-5);
    EXPECT_LT(std::fabs(square[512]), 0.95f);
    EXPECT_GT(std::fabs(square[512]), 0.8f);
    // Spectral row 0, frame 0: odd harmonics only, falling as 1 / n^0.6.
    const std::vector<double> odd = harmonics(t.spectralLevel(0, 0, 0));
    for (std::size_t n : {3u, 9u, 101u, 511u}) EXPECT_NEAR(odd[n], std::pow(static_cast<double>(n), -0.6), 1e-5) << n;
    for (std::size_t n : {2u, 10u, 100u}) EXPECT_LT(odd[n], 1e-5) << n;
    EXPECT_LT(odd[513], 1e-5);
}

// The level choice: where a crossfade starts the richer table's top harmonic sits at a quarter
// of the frame rate, and it never passes half the rate as the crossfade moves on.
TEST(MavilWavetables, TheRicherLevelsTopHarmonicStaysBelowHalfTheRate) {
    for (double hz = 5.0; hz < 30000.0; hz *= 1.0137) {
        const double inc = hz / 48000.0;
        const TableLevel level = tableLevel(inc);
        ASSERT_LE(level.index, 8u);
        ASSERT_GE(level.crossfade, 0.0);
        ASSERT_LE(level.crossfade, 1.0);
        const double top = static_cast<double>(std::max<std::size_t>(kTableHarmonics >> level.index, 1)) * inc;
        if (level.index < 8 || level.crossfade < 1.0) {
            ASSERT_LE(top, 0.5 + 1e-12) << hz;
        }
    }
    // A saw at 2135 Hz: between the 16 and 8 harmonic levels, the 16th harmonic would be at
    // 34 kHz; the richer level here keeps 8 (17 kHz).
    const TableLevel saw = tableLevel(2135.0 / 48000.0);
    EXPECT_EQ(saw.index, 6u);
    EXPECT_NEAR(saw.crossfade, std::log2(2048.0 * 2135.0 / 48000.0) - 6.0, 1e-12);
    EXPECT_EQ(tableLevel(0.25 / 512.0).index, 0u);
    EXPECT_EQ(tableLevel(0.25 / 512.0).crossfade, 0.0);
    EXPECT_EQ(tableLevel(0.4).index, 8u);
    EXPECT_EQ(tableLevel(0.4).crossfade, 1.0);
}

} // namespace
} // namespace quorl::stock::mavil
