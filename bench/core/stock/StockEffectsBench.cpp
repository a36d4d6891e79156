// The built-in equaliser, compressor, limiter and pitch tracker on one core, each as a share of
// the 2.67 ms period of a 128-frame block at 48 kHz (counter "block_pct"), with a plain
// reference of the same arithmetic beside it: the equaliser's sections as a naive per-frame
// biquad loop, the limiter's true-peak filter with modulo indexing. Targets: 8 bells under
// 0.5 %, 24 bands with two 96 dB/oct cuts under 3 %, the compressor with look-ahead and
// sidechain filter under 0.5 %, the limiter under 1.5 %, the pitch tracker under 0.5 % of real
// time, and the editor's 512-point response under 0.5 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/stock/Compressor.h"
#include "core/stock/Eq.h"
#include "core/stock/Limiter.h"
#include "core/stock/dsp/PitchTracker.h"
#include "core/stock/dsp/TruePeak.h"

namespace {

using namespace quorl::stock;

constexpr std::uint32_t kBlock = 128;
constexpr double kBlockSeconds = kBlock / 48000.0;

void set(Device& device, const std::string& key, double plain) { device.setPlain(device.parameter(key)->index, plain); }

// One second of a two-tone test signal per channel, worked out once and replayed block by block,
// so the timed loops measure the device and not four sines per frame.
struct Signal {
    static constexpr std::size_t kLength = 48000;  // a whole number of blocks
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    std::size_t frame = 0;
    static const std::vector<float>& source(int channel) {
        static const std::array<std::vector<float>, 2> tables = [] {
            std::array<std::vector<float>, 2> t{std::vector<float>(kLength), std::vector<float>(kLength)};
            for (std::size_t i = 0; i < kLength; ++i) {
                const double f = static_cast<double>(i);
                t[0][i] = static_cast<float>(0.5 * std::sin(f * 0.0571) + 0.2 * std::sin(f * 0.31));
                t[1][i] = static_cast<float>(0.5 * std::sin(f * 0.0493) + 0.2 * std::sin(f * 0.27));
            }
            return t;
        }();
        return tables[static_cast<std::size_t>(channel)];
    }
    void next() {
        std::copy_n(source(0).begin() + static_cast<std::ptrdiff_t>(frame), kBlock, left.begin());
        std::copy_n(source(1).begin() + static_cast<std::ptrdiff_t>(frame), kBlock, right.begin());
        frame = (frame + kBlock) % kLength;
    }
};

void report(benchmark::State& state, double targetPercent) {
    state.counters["block_pct"] = benchmark::Counter(kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
    state.counters["target_pct"] = targetPercent;
}

void configureBells(Eq& eq, int bands) {
    for (int n = 1; n <= bands; ++n) {
        const std::string p = "band" + std::to_string(n) + ".";
        set(eq, p + "use", 1);
        set(eq, p + "gain", (n % 2 ? 3 : -3));
        set(eq, p + "freq", 50.0 * std::pow(1.3, n));
    }
}

void BM_EqEightBells(benchmark::State& state) {
    Eq eq;
    configureBells(eq, 8);
    Signal s;
    for (auto _ : state) {
        s.next();
        eq.process({}, s.left.data(), s.right.data(), kBlock);
        benchmark::DoNotOptimize(s.left.data());
    }
    report(state, 0.5);
}
BENCHMARK(BM_EqEightBells);

void BM_EqAllBandsTwoSteepCuts(benchmark::State& state) {
    Eq eq;
    configureBells(eq, 24);
    for (int n : {1, 24}) {
        const std::string p = "band" + std::to_string(n) + ".";
        set(eq, p + "shape", n == 1 ? 3 : 4);
        set(eq, p + "slope", 7);
        set(eq, p + "freq", n == 1 ? 40 : 16000);
    }
    Signal s;
    for (auto _ : state) {
        s.next();
        eq.process({}, s.left.data(), s.right.data(), kBlock);
        benchmark::DoNotOptimize(s.left.data());
    }
    report(state, 3.0);
}
BENCHMARK(BM_EqAllBandsTwoSteepCuts);

// The same number of sections as 24 bands with two 8-section cuts (22 + 16 = 38), run as a
// naive per-frame double biquad loop without smoothing or fades.
void BM_NaiveBiquadLoop38Sections(benchmark::State& state) {
    std::vector<dsp::Coefficients> sections(38, dsp::design(dsp::Shape::Peaking, 1000, 3, 1));
    std::vector<std::array<double, 4>> states(38, {0, 0, 0, 0});
    Signal s;
    for (auto _ : state) {
        s.next();
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            double l = s.left[i], r = s.right[i];
            for (std::size_t k = 0; k < sections.size(); ++k) {
                const auto& c = sections[k];
                auto& z = states[k];
                const double yl = c.b0 * l + z[0];
                z[0] = c.b1 * l - c.a1 * yl + z[1];
                z[1] = c.b2 * l - c.a2 * yl;
                const double yr = c.b0 * r + z[2];
                z[2] = c.b1 * r - c.a1 * yr + z[3];
                z[3] = c.b2 * r - c.a2 * yr;
                l = yl;
                r = yr;
            }
            s.left[i] = static_cast<float>(l);
            s.right[i] = static_cast<float>(r);
        }
        benchmark::DoNotOptimize(s.left.data());
    }
    report(state, 3.0);
}
BENCHMARK(BM_NaiveBiquadLoop38Sections);

void BM_CompressorLookAheadSidechainFilter(benchmark::State& state) {
    Compressor compressor;
    set(compressor, "lookahead", 1);
    set(compressor, "schpf", 120);
    set(compressor, "threshold", -24);
    Signal s;
    for (auto _ : state) {
        s.next();
        compressor.process({}, s.left.data(), s.right.data(), kBlock);
        benchmark::DoNotOptimize(s.left.data());
    }
    report(state, 0.5);
}
BENCHMARK(BM_CompressorLookAheadSidechainFilter);

void BM_Limiter(benchmark::State& state) {
    Limiter limiter;
    set(limiter, "input", 9);
    Signal s;
    for (auto _ : state) {
        s.next();
        limiter.process({}, s.left.data(), s.right.data(), kBlock);
        benchmark::DoNotOptimize(s.left.data());
    }
    report(state, 1.5);
}
BENCHMARK(BM_Limiter);

// The limiter's detection work alone, written plainly: two channels of 7 phases × 64 taps over
// a ring read with modulo indexing.
void BM_TruePeakModuloReference(benchmark::State& state) {
    const dsp::TruePeak peak;
    std::array<std::array<float, 64>, 2> ring{};
    std::uint32_t position = 0;
    Signal s;
    for (auto _ : state) {
        s.next();
        float loudest = 0.0f;
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            ring[0][position] = s.left[i];
            ring[1][position] = s.right[i];
            position = (position + 1) % 64;
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t phase = 0; phase < 7; ++phase) {
                    float dot = 0.0f;
                    for (std::uint32_t j = 0; j < 64; ++j) dot += ring[c][(position + j) % 64] * peak.tap(phase, j);
                    loudest = std::fmax(loudest, std::fabs(dot));
                }
        }
        benchmark::DoNotOptimize(loudest);
    }
    report(state, 1.5);
}
BENCHMARK(BM_TruePeakModuloReference);

void BM_PitchTrackerOneSecond(benchmark::State& state) {
    dsp::PitchTracker tracker;
    std::vector<float> second(48000);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<float>(0.5 * std::sin(i * 2 * 3.14159265 * 220 / 48000));
    for (auto _ : state) {
        for (float x : second) benchmark::DoNotOptimize(tracker.push(x));
    }
    state.counters["realtime_pct"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["target_pct"] = 0.5;
}
BENCHMARK(BM_PitchTrackerOneSecond)->Unit(benchmark::kMillisecond);

void BM_EqResponse512Points(benchmark::State& state) {
    Eq eq;
    configureBells(eq, 24);
    std::vector<double> frequencies(512), magnitudes(512);
    for (std::size_t i = 0; i < 512; ++i) frequencies[i] = 20.0 * std::pow(1000.0, i / 511.0);
    for (auto _ : state) {
        eq.response(frequencies, magnitudes, -1);
        benchmark::DoNotOptimize(magnitudes.data());
    }
    state.counters["target_ms"] = 0.5;
}
BENCHMARK(BM_EqResponse512Points)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
