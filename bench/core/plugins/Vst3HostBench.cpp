// What the VST3 host itself costs per 512-frame block: a test plug-in whose process returns at
// once, so the time is the host's event conversion, automation points, buffer copies, context
// and output handling. Runs with 0, 128 and 1024 events, each with 256 automation points (two
// lanes of 128); the target is at most 10 us per block. A real stereo compressor's whole block
// (host and plug-in) under the same load is printed alongside for scale, when zam-plugins is
// installed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/platform/plugins/vst3/Vst3Class.h"
#include "core/platform/plugins/vst3/Vst3Plugin.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorl::instrument::MidiEvent;
using quorl::platform::Vst3Plugin;

constexpr std::uint32_t kFrames = 512;
constexpr double kLimitUs = 10.0;

std::vector<MidiEvent> eventRun(std::int64_t count) {
    std::vector<MidiEvent> events;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t kind = i % 4 == 0 ? MidiEvent::kNoteOn : i % 4 == 1 ? MidiEvent::kNoteOff
                                              : i % 4 == 2 ? MidiEvent::kControlChange : MidiEvent::kPolyPressure;
        events.push_back(MidiEvent{static_cast<std::uint32_t>(i * kFrames / std::max<std::int64_t>(count, 1)), kind,
                                   static_cast<std::uint8_t>(i % 16), static_cast<std::uint8_t>(36 + i % 48), 100, 0});
    }
    return events;
}

double median(std::vector<double>& samples) {
    if (samples.empty()) return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// One block as the render engine drives it: two automation lanes of 128 points, then process.
double blockMicroseconds(Vst3Plugin& plugin, const std::vector<MidiEvent>& events, std::vector<float>& left,
                         std::vector<float>& right) {
    const auto start = Clock::now();
    for (std::uint32_t point = 0; point < 128; ++point) {
        plugin.automate(0, point / 128.0, point * kFrames / 128);
        plugin.automate(1, 1.0 - point / 128.0, point * kFrames / 128);
    }
    plugin.process(events, left.data(), right.data(), kFrames);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void runBlocks(benchmark::State& state, Vst3Plugin& plugin, const char* counter) {
    const auto events = eventRun(state.range(0));
    std::vector<float> left(kFrames, 0.25f), right(kFrames, 0.25f);
    std::vector<double> samples;
    for (auto _ : state) {
        samples.push_back(blockMicroseconds(plugin, events, left, right));
        benchmark::DoNotOptimize(left.data());
    }
    state.counters[counter] = median(samples);
    if (std::string(counter) == "host_us_per_block") state.counters["limit_us"] = kLimitUs;
    state.counters["events"] = static_cast<double>(events.size());
    state.counters["points"] = 256;
}

void BM_Vst3HostPerBlock(benchmark::State& state) {
    std::string error;
    auto plugin = Vst3Plugin::load(QUORL_VST3_FIXTURES "/QuorlNull.vst3", "51554F524C4649585455524500000007", error, {});
    if (!plugin) {
        state.SkipWithError(("the test plug-in did not load: " + error).c_str());
        return;
    }
    runBlocks(state, *plugin, "host_us_per_block");
}
BENCHMARK(BM_Vst3HostPerBlock)->Arg(0)->Arg(128)->Arg(1024)->MinTime(0.3);

void BM_Vst3ZamCompressorX2PerBlock(benchmark::State& state) {
    const std::string bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec)) {
        state.SkipWithError("zam-plugins is not installed");
        return;
    }
    std::string error;
    const auto classes = quorl::platform::describeVst3Bundle(bundle, error);
    auto plugin = classes.empty() ? nullptr : Vst3Plugin::load(bundle, classes[0].id, error, {});
    if (!plugin) {
        state.SkipWithError(("ZamCompX2 did not load: " + error).c_str());
        return;
    }
    runBlocks(state, *plugin, "whole_block_us");
}
BENCHMARK(BM_Vst3ZamCompressorX2PerBlock)->Arg(0)->Arg(1024)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
