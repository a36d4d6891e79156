/*
 * Tests noise reduction in two steps: learnNoise averages block spectra into a profile, and
 * reduceNoise uses that profile to lower the bins of a range in place. The early tests fix the
 * block layout, channel mixing and scale of the profile. Later ones check that a 0 dB amount gives
 * the input back, rebuild the gain decay independently, and measure noise and tone levels on a
 * mixed signal. The noise comes from fixed seeds, so failures can be repeated.
 */
#include "core/edit/NoiseReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/edit/AudioEdits.h"

using namespace quorl::edit;

namespace {

// Separate seeds give unrelated sequences, which the stereo tests rely on to make the channels
// differ.
std::vector<float> whiteNoise(std::size_t frames, float amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> x(frames);
    for (float& v : x) v = uniform(random);
    return x;
}

// The periodic form divides by n, not n - 1, so copies shifted by a quarter of the window add up
// evenly.
double hannAt(std::size_t i, std::size_t n) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
}

// Covers from up to but not including to, which must be greater than from because the sum is
// divided by their difference.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double power = 0;
    for (std::size_t i = from; i < to; ++i) power += static_cast<double>(x[i]) * x[i];
    return std::sqrt(power / static_cast<double>(to - from));
}

} // namespace

TEST(NoiseReduction, LearnsWholeBlocksEvery512Frames) {
    Buffer b;
    b.left = whiteNoise(3000, 0.1f, 1);
    // One frame short of a block gives no magnitudes, though the profile still reports its FFT
    // size of 2048.
    EXPECT_TRUE(learnNoise(b, 0, 2047).magnitudes.empty());
    EXPECT_TRUE(learnNoise(b, 2000, 1000).magnitudes.empty());
    EXPECT_EQ(learnNoise(b, 0, 2047).fftSize, 2048u);

    const NoiseProfile first = learnNoise(b, 0, 2048);
    // A real block of 2048 samples has 2048 / 2 + 1 = 1025 distinct bins.
    ASSERT_EQ(first.magnitudes.size(), 1025u);
    EXPECT_EQ(learnNoise(b, 0, 2559), first) << "2559 frames still hold one block";
    EXPECT_EQ(learnNoise(b, 952, 99999), learnNoise(b, 952, 3000)) << "the end is clamped";

    // 2560 = 2048 + 512 is the shortest range with two blocks, starting at 0 and 512. The profile
    // must be the plain mean of their magnitudes; averaging powers would give larger values
    // wherever the two differ.
    const NoiseProfile two = learnNoise(b, 0, 2560);
    const NoiseProfile second = learnNoise(b, 512, 2560);
    ASSERT_EQ(two.magnitudes.size(), 1025u);
    for (std::size_t k = 0; k < 1025; ++k) {
        ASSERT_NEAR(two.magnitudes[k], (first.magnitudes[k] + second.magnitudes[k]) / 2, 1e-5) << k;
    }
}

TEST(NoiseReduction, LearnsFromTheMeanOfTheChannels) {
    Buffer stereo;
    stereo.left = whiteNoise(4096, 0.1f, 2);
    stereo.right = whiteNoise(4096, 0.1f, 3);
    Buffer mono;
    // The channels are mixed before the transform. Averaging two separately measured spectra would
    // come out higher, because unrelated noise partly cancels in the mix.
    for (std::size_t i = 0; i < 4096; ++i) mono.left.push_back((stereo.left[i] + stereo.right[i]) * 0.5f);
    const NoiseProfile a = learnNoise(stereo, 0, 4096);
    const NoiseProfile b = learnNoise(mono, 0, 4096);
    for (std::size_t k = 0; k < 1025; ++k) ASSERT_NEAR(a.magnitudes[k], b.magnitudes[k], 1e-5) << k;

    Buffer dc;
    dc.left.assign(2048, 0.5f);
    // The periodic Hann window of 2048 points sums to 1024.
    EXPECT_NEAR(learnNoise(dc, 0, 2048).magnitudes[0], 512.0, 1e-3);
}

TEST(NoiseReduction, NoReductionReconstructsTheInput) {
    // An amount of 0 dB makes every gain 1: the windowed overlap-add must then give the
    // audio back, which pins the window, the hop and the overlap weights.
    Buffer b;
    b.left = whiteNoise(20000, 0.5f, 4);
    b.right = whiteNoise(20000, 0.5f, 5);
    const Buffer before = b;
    reduceNoise(b, 3000, 15000, learnNoise(before, 0, 3000), 0.0, 48000.0);
    for (std::size_t i = 0; i < 20000; ++i) {
        if (i < 3000 || i >= 15000) {
            // Outside the range the samples must be identical, while inside it the transform's
            // rounding allows a small tolerance.
            ASSERT_EQ(b.left[i], before.left[i]) << "outside the range at " << i;
            ASSERT_EQ(b.right[i], before.right[i]) << "outside the range at " << i;
        } else {
            ASSERT_NEAR(b.left[i], before.left[i], 1e-5) << i;
            ASSERT_NEAR(b.right[i], before.right[i], 1e-5) << i;
        }
    }
}

TEST(NoiseReduction, GainsFallFortyPercentPerBlockTowardsTheFloor) {
    // With a profile far above the signal every bin's raw gain is the floor, so each
    // block scales the whole spectrum by one number g_j = floor + 0.6^(j+1) (1 - floor),
    // and the output is the input times the overlap-added g_j w^2 over the weights.
    const std::size_t n = 2048, hop = 512, from = 4096, to = 16384;
    Buffer b;
    b.left.assign(20000, 1.0f);
    NoiseProfile loud;
    loud.magnitudes.assign(1025, 1e6f);
    reduceNoise(b, from, to, loud, 12.0, 48000.0);

    // 12 dB of reduction gives a floor of about 0.251, so the first block has the gain 0.251 + 0.6
    // x 0.749, about 0.70.
    const double floor = std::pow(10.0, -12.0 / 20.0);
    std::vector<double> sum(20000, 0.0), norm(20000, 0.0);
    double g = 1.0;
    // Blocks start a whole window before the range. The first, at 2048, ends just before frame
    // 4096 and adds nothing inside the range, but it moves the gain one step, so leaving it out
    // would shift the whole decay.
    for (std::int64_t p = static_cast<std::int64_t>(from - n); p <= static_cast<std::int64_t>(to); p += hop) {
        g = floor + 0.6 * (g - floor);
        for (std::size_t i = 0; i < n; ++i) {
            // The window is squared because it is applied once before the transform and once after
            // it; dividing by the summed squares then removes its shape.
            const double w2 = hannAt(i, n) * hannAt(i, n);
            sum[p + i] += g * w2;
            norm[p + i] += w2;
        }
    }
    for (std::size_t t = from; t < to; ++t) {
        const std::size_t i = t - from;
        double e = 1.0;
        // Over the outer 144 frames the output is blended with the dry input, which is 1.0 here.
        // The last frame, with to - t = 1, gets the weight w(1/145), just like the first.
        if (i < 144) e = edgeWeight((i + 1) / 145.0);
        if (to - t <= 144) e = std::min(e, edgeWeight((to - t) / 145.0));
        const double expected = (1.0 - e) + (sum[t] / norm[t]) * e;
        ASSERT_NEAR(b.left[t], expected, 2e-5) << t;
    }
    EXPECT_NEAR(b.left[10000], floor, 1e-3) << "fifteen blocks in, the gain is within 0.6^15 of the floor";
    EXPECT_EQ(b.left[from - 1], 1.0f);
    EXPECT_EQ(b.left[to], 1.0f);
}

TEST(NoiseReduction, LowersNoiseAndKeepsALoudTone) {
    const std::size_t rate = 48000;
    Buffer b;
    b.left = whiteNoise(3 * rate, 0.05f, 6);
    for (std::size_t i = 2 * rate; i < 3 * rate; ++i) {
        b.left[i] += static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    }
    const Buffer before = b;
    // The profile comes from the first half second, which is noise alone and lies before the
    // processed range. The tone sounds only in the third second.
    const NoiseProfile profile = learnNoise(b, 0, rate / 2);
    reduceNoise(b, rate, 3 * rate, profile, 12.0, 48000.0);

    // Margins of 4800 frames, a tenth of a second, keep the edge blend, the initial gain decay and
    // the start of the tone out of the measurement.
    const double ratio = rms(b.left, rate + 4800, 2 * rate - 4800) / rms(before.left, rate + 4800, 2 * rate - 4800);
    EXPECT_LT(ratio, 0.45) << "noise alone is pulled towards the 12 dB floor";
    EXPECT_GT(ratio, 0.2) << "and never far below it";

    double correlation = 0;
    for (std::size_t i = 2 * rate + 4800; i < 3 * rate - 4800; ++i) {
        correlation += b.left[i] * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
    }
    // Twice the mean product with a sine in phase gives the tone's amplitude. The 38400 frames
    // hold 800 whole cycles of 1000 Hz, and the noise largely averages out.
    const double amplitude = 2 * correlation / static_cast<double>(rate - 9600);
    EXPECT_NEAR(amplitude, 0.5, 0.02) << "a tone far above the noise keeps its level";

    // The first frame of the range blends in with the weight w(1/145) only.
    EXPECT_NEAR(b.left[rate], before.left[rate], 1e-4);
    EXPECT_EQ(b.left[rate - 1], before.left[rate - 1]);
}

TEST(NoiseReduction, SignOfTheAmountIsIgnoredAndUnusableProfilesChangeNothing) {
    Buffer a;
    a.left = whiteNoise(12000, 0.1f, 7);
    a.right = whiteNoise(12000, 0.1f, 8);
    Buffer b = a;
    const NoiseProfile profile = learnNoise(a, 0, 4000);
    reduceNoise(a, 4000, 12000, profile, 12.0, 48000.0);
    reduceNoise(b, 4000, 12000, profile, -12.0, 48000.0);
    EXPECT_EQ(a, b);

    Buffer c;
    c.left = whiteNoise(12000, 0.1f, 9);
    const Buffer original = c;
    // Four calls that must do nothing run on one buffer: an empty profile, an FFT size that does
    // not fit the magnitudes, a NaN amount, and a range starting at the end of the audio. A change
    // made by one of them would show in the final comparison.
    reduceNoise(c, 0, 12000, NoiseProfile{}, 12.0, 48000.0);
    NoiseProfile wrongSize = profile;
    wrongSize.fftSize = 1000;
    reduceNoise(c, 0, 12000, wrongSize, 12.0, 48000.0);
    reduceNoise(c, 0, 12000, profile, std::nan(""), 48000.0);
    reduceNoise(c, 12000, 20000, profile, 12.0, 48000.0);
    EXPECT_EQ(c, original);
}
