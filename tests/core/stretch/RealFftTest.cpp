#include "core/stretch/RealFft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using quorl::stretch::RealFft;

namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = uniform(random);
    return x;
}

} // namespace

class RealFftSizes : public ::testing::TestWithParam<std::size_t> {};

// Against a direct DFT in double precision, so a wrong twiddle, a wrong bit reversal
// or a wrong split shows up in some bin, Nyquist included.
TEST_P(RealFftSizes, ForwardMatchesDirectTransform) {
    const std::size_t n = GetParam();
    RealFft fft(n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    const std::vector<float> x = noise(n, 7);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    fft.forward(x.data(), bins.data());
    const double tolerance = 1e-5 * static_cast<double>(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n);
            sum += static_cast<double>(x[i]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        EXPECT_NEAR(bins[k].real(), sum.real(), tolerance) << "bin " << k;
        EXPECT_NEAR(bins[k].imag(), sum.imag(), tolerance) << "bin " << k;
    }
}

TEST_P(RealFftSizes, InverseOfForwardGivesTheInputBack) {
    const std::size_t n = GetParam();
    RealFft fft(n);
    const std::vector<float> x = noise(n, 11);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    std::vector<float> back(n);
    fft.forward(x.data(), bins.data());
    fft.inverse(bins.data(), back.data());
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 2e-6) << "sample " << i;
    // The object is reusable: a second round on other data is just as exact.
    const std::vector<float> y = noise(n, 12);
    fft.forward(y.data(), bins.data());
    fft.inverse(bins.data(), back.data());
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], y[i], 2e-6) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSizes, ::testing::Values(2, 4, 8, 16, 64, 1024, 2048, 4096));

TEST(RealFft, ConstantAndSineLandInTheirBins) {
    const std::size_t n = 2048;
    RealFft fft(n);
    std::vector<std::complex<float>> bins(n / 2 + 1);
    std::vector<float> x(n, 1.0f);
    fft.forward(x.data(), bins.data());
    EXPECT_NEAR(bins[0].real(), 2048.0, 1e-3);
    for (std::size_t k = 1; k <= n / 2; ++k) ASSERT_LT(std::abs(bins[k]), 1e-2) << "bin " << k;

    const std::size_t bin = 37;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(bin * i) / static_cast<double>(n)));
    }
    fft.forward(x.data(), bins.data());
    for (std::size_t k = 0; k <= n / 2; ++k) {
        ASSERT_NEAR(std::abs(bins[k]), k == bin ? 1024.0 : 0.0, 1e-2) << "bin " << k;
    }
}

TEST(RealFft, NyquistBinIsWrittenAndRead) {
    // An alternating signal is all Nyquist; the inverse of a lone Nyquist bin is it again.
    RealFft fft(8);
    std::vector<float> x{1, -1, 1, -1, 1, -1, 1, -1};
    std::vector<std::complex<float>> bins(5);
    fft.forward(x.data(), bins.data());
    EXPECT_NEAR(bins[4].real(), 8.0, 1e-5);
    EXPECT_NEAR(bins[0].real(), 0.0, 1e-5);
    std::vector<std::complex<float>> lone(5);
    lone[4] = {8.0f, 0.0f};
    std::vector<float> back(8);
    fft.inverse(lone.data(), back.data());
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(back[i], x[i], 1e-6);
}

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwo) {
    for (std::size_t size : {0, 1, 3, 6, 1000}) {
        EXPECT_THROW(RealFft{size}, std::invalid_argument) << size;
    }
}

// Objects of one size share tables that the first of them makes: eight threads meeting a size
// no other case uses, all at once, each with an object of its own, must agree bit for bit with
// an object made afterwards and give their input back.
TEST(RealFft, ObjectsMadeAtOnceOnManyThreadsAgreeBitForBit) {
    constexpr std::size_t n = 8192;
    const std::vector<float> x = noise(n, 21);
    std::vector<std::vector<std::complex<float>>> results(8, std::vector<std::complex<float>>(n / 2 + 1));
    std::vector<std::vector<float>> backs(8, std::vector<float>(n));
    {
        std::atomic<bool> go{false};
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                RealFft fft(n);
                fft.forward(x.data(), results[t].data());
                fft.inverse(results[t].data(), backs[t].data());
            });
        }
        go = true;
    }
    RealFft later(n);
    std::vector<std::complex<float>> expected(n / 2 + 1);
    later.forward(x.data(), expected.data());
    for (std::size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(std::memcmp(results[t].data(), expected.data(), expected.size() * sizeof expected[0]), 0)
            << "thread " << t;
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(backs[t][i], x[i], 2e-6) << "thread " << t << " sample " << i;
    }
}
