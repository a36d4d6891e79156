// What the processor hosts add to the sound they wrap, per block:
// - a built-in test device through the adapter StockPlugin against the bare device, 512-frame
//   blocks; the adapter may add at most 2 %;
// - the Audio Unit processor around a pass-through test unit against rendering the unit
//   directly, 64 and 512 frames; it may add at most 1 us per block.
// Each pair runs interleaved in one benchmark, so both sides see the same machine load; the
// counters give both figures, the overhead and its limit.

#include <benchmark/benchmark.h>

#include "bench/RenderedSound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/platform/audio/AudioUnitInserts.h"
#include "core/platform/plugins/stock/StockPlugin.h"
#include "core/stock/Device.h"
#include "tests/core/platform/audio/TestAudioUnits.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorl::instrument::MidiEvent;
namespace au = quorl::platform::au;

// A low-pass filter with gain: the per-sample work of a small built-in effect.
class FilterDevice : public quorl::stock::Device {
public:
    FilterDevice() : Device(table()) {}

    static std::vector<quorl::stock::Parameter> table() {
        quorl::stock::Parameter cutoff;
        cutoff.key = "cutoff";
        cutoff.name = "Cutoff";
        cutoff.unit = "Hz";
        cutoff.minimum = 20;
        cutoff.maximum = 20000;
        cutoff.defaultValue = 2000;
        cutoff.scale = quorl::stock::Parameter::Scale::Logarithmic;
        quorl::stock::Parameter gain;
        gain.key = "gain";
        gain.name = "Gain";
        gain.unit = "dB";
        gain.minimum = -24;
        gain.maximum = 24;
        return {cutoff, gain};
    }

    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const MidiEvent>, float* left, float* right, std::uint32_t frames) noexcept override {
        // Biquad low pass (RBJ), coefficients per block.
        const double w = 2.0 * 3.141592653589793 * value(0) / 48000.0;
        const double alpha = std::sin(w) / (2.0 * 0.7071);
        const double a0 = 1.0 + alpha;
        const float b0 = static_cast<float>((1.0 - std::cos(w)) / 2.0 / a0);
        const float b1 = static_cast<float>((1.0 - std::cos(w)) / a0);
        const float a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
        const float a2 = static_cast<float>((1.0 - alpha) / a0);
        const float g = static_cast<float>(std::pow(10.0, value(1) / 20.0));
        float* channels[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            // The filter state lives in locals for the loop, as a device keeps it: the channel
            // buffers could otherwise alias it and force every sample through memory.
            State s = state_[c];
            float* x = channels[c];
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float in = x[i];
                const float out = b0 * in + b1 * s.x1 + b0 * s.x2 - a1 * s.y1 - a2 * s.y2;
                s.x2 = s.x1;
                s.x1 = in;
                s.y2 = s.y1;
                s.y1 = out;
                x[i] = out * g;
            }
            state_[c] = s;
        }
    }

private:
    struct State {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    State state_[2];
};

// The median of per-block times: a loaded machine preempts single blocks, and a sum would
// charge those pauses to whichever side they hit.
double median(std::vector<double>& samples) {
    if (samples.empty()) return 0.0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

template <typename Run>
double nanosecondsOf(Run&& run, int blocks) {
    const auto start = Clock::now();
    for (int i = 0; i < blocks; ++i) run();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / blocks;
}

void BM_StockAdapterAgainstBareDevice(benchmark::State& state) {
    constexpr std::uint32_t kFrames = 512;
    constexpr int kBlocks = 64;
    // Both are reached through the processor interface, as the render engine reaches them.
    const std::unique_ptr<quorl::instrument::PluginProcessor> bareOwned = std::make_unique<FilterDevice>();
    quorl::instrument::PluginProcessor& bare = *bareOwned;
    const std::unique_ptr<quorl::instrument::PluginProcessor> adapterOwned =
        std::make_unique<quorl::platform::StockPlugin>(std::make_unique<FilterDevice>());
    quorl::instrument::PluginProcessor& adapter = *adapterOwned;
    quorl::instrument::PluginTransport transport;
    adapter.transport = &transport;
    std::vector<float> source(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) source[i] = std::sin(static_cast<float>(i) * 0.05f);
    // Each side filters a fresh copy of the same input, so neither one's output feeds the other.
    std::vector<float> bareLeft(kFrames), bareRight(kFrames), left(kFrames), right(kFrames);
    const std::vector<MidiEvent> events(4);
    std::vector<double> bareNs, adapterNs;
    for (auto _ : state) {
        for (int block = 0; block < kBlocks; ++block) {
            const auto runBare = [&] {
                std::copy(source.begin(), source.end(), bareLeft.begin());
                std::copy(source.begin(), source.end(), bareRight.begin());
                bare.automate(1, 0.5, 0);
                bare.process(events, bareLeft.data(), bareRight.data(), kFrames);
            };
            const auto runAdapter = [&] {
                std::copy(source.begin(), source.end(), left.begin());
                std::copy(source.begin(), source.end(), right.begin());
                adapter.automate(1, 0.5, 0);
                adapter.process(events, left.data(), right.data(), kFrames);
            };
            // Alternate which side goes first, so neither always pays for the other's cache.
            if (block % 2 == 0) {
                bareNs.push_back(nanosecondsOf(runBare, 1));
                adapterNs.push_back(nanosecondsOf(runAdapter, 1));
            } else {
                adapterNs.push_back(nanosecondsOf(runAdapter, 1));
                bareNs.push_back(nanosecondsOf(runBare, 1));
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(bareLeft.data());
    }
    // Both filtered the same input as many times: the adapter's last block must sound and hold
    // the bare device's samples.
    const std::string problem = quorl::bench::soundProblem(
        "The adapter's last block", quorl::bench::soundOf(left.data(), right.data(), kFrames),
        quorl::bench::soundOf(bareLeft.data(), bareRight.data(), kFrames));
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const double bareMedian = median(bareNs), adapterMedian = median(adapterNs);
    state.counters["bare_ns_per_block"] = bareMedian;
    state.counters["adapter_ns_per_block"] = adapterMedian;
    state.counters["overhead_pct"] = (adapterMedian - bareMedian) / bareMedian * 100.0;
    state.counters["limit_pct"] = 2.0;
}
BENCHMARK(BM_StockAdapterAgainstBareDevice)->MinTime(0.5);

// The unit's own work: rendering it directly, its input pulled from a plain buffer.
struct DirectInput {
    const float* left = nullptr;
    const float* right = nullptr;
    static au::OSStatus pull(void* context, std::uint32_t*, const au::TimeStamp*, std::uint32_t, std::uint32_t frames,
                             au::BufferList* data) {
        auto& self = *static_cast<DirectInput*>(context);
        data->buffers[0].data = const_cast<float*>(self.left);
        data->buffers[1].data = const_cast<float*>(self.right);
        data->buffers[0].byteSize = data->buffers[1].byteSize = frames * 4;
        return 0;
    }
};

void BM_AudioUnitProcessorAgainstBareUnit(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    constexpr int kBlocks = 64;
    quorl::test::TestAudioUnit bareUnit;
    DirectInput input;
    const au::RenderCallback callback{&DirectInput::pull, &input};
    bareUnit.setProperty(au::Property::SetRenderCallback, au::Scope::Input, 0, &callback, sizeof callback);
    quorl::test::TestAudioUnit wrappedUnit;
    quorl::platform::AudioUnitProcessor processor;
    if (processor.configure(&wrappedUnit) != 0) {
        state.SkipWithError("the test unit did not configure");
        return;
    }
    std::vector<float> left(frames, 0.25f), right(frames, 0.25f), outLeft(frames), outRight(frames);
    input.left = left.data();
    input.right = right.data();
    std::uint64_t sampleTime = 0;
    std::vector<double> bareNs, processorNs;
    for (auto _ : state) {
        for (int block = 0; block < kBlocks; ++block) {
            bareNs.push_back(nanosecondsOf([&] {
                au::BufferList list;
                list.count = 2;
                list.buffers[0] = {1, frames * 4, outLeft.data()};
                list.buffers[1] = {1, frames * 4, outRight.data()};
                au::TimeStamp time;
                time.sampleTime = static_cast<double>(sampleTime);
                sampleTime += frames;
                std::uint32_t flags = 0;
                bareUnit.render(flags, time, 0, frames, list);
                benchmark::DoNotOptimize(outLeft.data());
            }, 1));
            processorNs.push_back(nanosecondsOf([&] {
                processor.process({}, left.data(), right.data(), frames);
                benchmark::DoNotOptimize(left.data());
            }, 1));
        }
    }
    const double unitMedian = median(bareNs), processorMedian = median(processorNs);
    state.counters["unit_ns_per_block"] = unitMedian;
    state.counters["processor_ns_per_block"] = processorMedian;
    state.counters["overhead_us"] = (processorMedian - unitMedian) / 1000.0;
    state.counters["limit_us"] = 1.0;
}
BENCHMARK(BM_AudioUnitProcessorAgainstBareUnit)->Arg(64)->Arg(512)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
