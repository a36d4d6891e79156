// The CLAP host's own cost per 512-frame block: a fixture plug-in that does nothing, wrapped,
// fed 0, 128 or 2048 note events plus 256 automation points and one host value per block. The
// host may take at most 10 us per block at 2048 events. For scale, the whole block cost of a
// real stereo compressor (zam-plugins' ZamCompX2, when installed) is printed alongside.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/plugins/clap/ClapPlugin.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorl::instrument::MidiEvent;
using quorl::platform::ClapPlugin;

constexpr std::uint32_t kFrames = 512;
constexpr int kBlocks = 256;

double median(std::vector<double>& samples) {
    if (samples.empty()) return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Blocks timed one by one; the median keeps a preempted block from counting.
template <typename Run>
void timeBlocks(benchmark::State& state, Run&& run, const char* counter, double limitUs) {
    std::vector<double> ns;
    for (auto _ : state) {
        for (int block = 0; block < kBlocks; ++block) {
            const auto start = Clock::now();
            run();
            ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    state.counters[counter] = median(ns) / 1000.0;
    if (limitUs > 0.0) state.counters["limit_us"] = limitUs;
}

void BM_ClapHostOwnCost(benchmark::State& state) {
    std::string error;
    auto plugin = ClapPlugin::load(QUORL_CLAP_FIXTURE, "org.quorl.fixture.silent", error);
    if (plugin == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    quorl::instrument::PluginTransport transport;
    transport.playing = 1;
    plugin->transport = &transport;
    plugin->setRendering(true);
    const auto count = static_cast<std::uint32_t>(state.range(0));
    std::vector<MidiEvent> events;
    for (std::uint32_t i = 0; i < count; ++i)
        events.push_back(MidiEvent{i * kFrames / std::max<std::uint32_t>(count, 1), std::uint8_t(i % 2),
                                   std::uint8_t(i % 16), std::uint8_t(36 + i % 64), 100, 0.0f});
    std::vector<float> left(kFrames, 0.25f), right(kFrames, 0.25f);
    timeBlocks(state, [&] {
        // Automation lanes evaluated every 32nd frame, as the render engine does, in lane order.
        for (std::uint32_t point = 0; point < 256; ++point) plugin->automate(0, 0.5, (point % 16) * 32);
        plugin->process(events, left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
    }, "host_us_per_block", count == 2048 ? 10.0 : 0.0);
    state.counters["events"] = count;
}
BENCHMARK(BM_ClapHostOwnCost)->Arg(0)->Arg(128)->Arg(2048)->MinTime(0.3);

void BM_ZamStereoCompressorBlock(benchmark::State& state) {
    const std::string bundle = "/usr/lib/clap/ZamCompX2.clap";
    if (!std::filesystem::exists(bundle)) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    std::string error;
    auto plugin = ClapPlugin::load(bundle, "com.zamaudio.ZamCompX2", error);
    if (plugin == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    plugin->setRendering(true);
    std::vector<float> left(kFrames), right(kFrames);
    std::uint64_t phase = 0;
    timeBlocks(state, [&] {
        for (std::uint32_t i = 0; i < kFrames; ++i, ++phase)
            left[i] = right[i] = 0.5f * std::sin(static_cast<float>(phase % 48000) * 0.13f);
        plugin->process({}, left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize(left.data());
    }, "whole_block_us", 0.0);
}
BENCHMARK(BM_ZamStereoCompressorBlock)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
